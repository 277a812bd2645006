#pragma once
// The controls that hold the program's options and show a run's progress. The windows'
// controls are the program's option store: the run machinery, the settings and the
// export steps read and set the options here, by the controls' own names, without
// knowing the windows that own them. The main window and the options dialog enter their
// controls when they are made; the table holds no control of its own.

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTextEdit;

struct OptionControls
{
    // The main window: what to back up.
    QCheckBox* chkIncludeSubscriberGreetings = nullptr;
    QCheckBox* chkIncludeSubscriberVoiceNames = nullptr;
    QCheckBox* chkIncludeSubscriberPrivateDLs = nullptr;
    QCheckBox* chkIncludeSubscriberMessages = nullptr;
    QRadioButton* optIncludeMessagesForAllSubscribers = nullptr;
    QRadioButton* optIncludeMessagesForSelectedSubscribers = nullptr;
    QCheckBox* chkMessageTimeLimit = nullptr;
    QLineEdit* txtLimitMessageAge = nullptr;
    QPushButton* cmdChooseSubscribers = nullptr;
    QCheckBox* chkIncludeSecureMessages = nullptr;
    QCheckBox* chkIncludeHandlerGreetings = nullptr;
    QCheckBox* chkIncludeHandlerVoiceNames = nullptr;
    QCheckBox* chkIncludeDLVoiceName = nullptr;
    QCheckBox* chkIncludeDLMembershipInfo = nullptr;
    QRadioButton* optIncludeMembershipForAllLists = nullptr;
    QRadioButton* optIncludeMembershipForSelectedLists = nullptr;
    QPushButton* cmdChooseLists = nullptr;

    // The main window: where, and the run's progress.
    QLineEdit* txtDatabasePath = nullptr;
    QPushButton* cmdBrowseForDB = nullptr;
    QPushButton* cmdUNC = nullptr;
    QLabel* lblMailUsersCount = nullptr;
    QLabel* lblCallHandlerCount = nullptr;
    QLabel* lblDLCount = nullptr;
    QLabel* lblInterviewHandlerCount = nullptr;
    QLabel* lblRuleCount = nullptr;
    QLabel* lblTotalCount = nullptr;
    QLabel* lblCurrentStage = nullptr;
    QLabel* lblCurrentObject = nullptr;
    QTextEdit* txtLogOutput = nullptr;
    QPushButton* cmdExport = nullptr;
    QPushButton* cmdExit = nullptr;
    QListWidget* listSorted = nullptr; // a hidden sorted list the backup clean-up sorts with

    // The main window's menus.
    QMenu* mnuOptions = nullptr;
    QMenu* mnuOptions2 = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuIncludeDebugInfo = nullptr;
    QAction* mnuProcSpeedHigh = nullptr;
    QAction* mnuProcSpeedMedium = nullptr;
    QAction* mnuProcSpeedLow = nullptr;

    // The options dialog, made on first use.
    QLineEdit* txtLogFileDays = nullptr;
    QLineEdit* txtBackupsToSave = nullptr;
    QCheckBox* chkForceMessageMonitorRestart = nullptr;
    // Makes the options dialog, which enters its controls; set by the windows.
    std::function<void()> makeOptionsDialog;
};

// The program's one table. A window's controls are in it from the window's creation to
// its deletion; the main window is made before anything reads the options.
OptionControls& optionControls();

// The table, with the options dialog made first when it does not exist yet.
OptionControls& optionsDialogControls();
