#pragma once
// The export program's main window. Its controls are the program's option store: the
// driver, the steps and the settings read the export options straight from these
// check boxes, option buttons, text boxes and menu ticks, by the names below (which are
// also the widgets' object names). The window also shows the database counts, the
// backup location, the progress labels and the on-screen copy of the run log.
//
// The program holds one window, forms::frmMain(), created on first use.

#include <QMainWindow>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QTextEdit;

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    // Frame "Database Counts"
    QGroupBox* frmDatabaseCounts;
    QLabel* lblVoiceMailUsers;
    QLabel* lblMailUsersCount;
    QLabel* lblCallHandlers;
    QLabel* lblCallHandlerCount;
    QLabel* lblDistributionLists;
    QLabel* lblDLCount;
    QLabel* lblInterviewHandlers;
    QLabel* lblInterviewHandlerCount;
    QLabel* lblRule;
    QLabel* lblRuleCount;
    QLabel* lblTotal;
    QLabel* lblTotalCount;

    // Frame "Options"
    QGroupBox* frmOptions;
    QLabel* lblSubscribers;
    QCheckBox* chkIncludeSubscriberGreetings;
    QCheckBox* chkIncludeSubscriberVoiceNames;
    QCheckBox* chkIncludeSubscriberPrivateDLs;
    QCheckBox* chkIncludeSubscriberMessages;
    QWidget* frameSubscriberMessageOptions;
    QRadioButton* optIncludeMessagesForAllSubscribers;
    QRadioButton* optIncludeMessagesForSelectedSubscribers;
    QCheckBox* chkMessageTimeLimit;
    QLineEdit* txtLimitMessageAge;
    QLabel* Label2;
    QPushButton* cmdChooseSubscribers;
    QCheckBox* chkIncludeSecureMessages;
    QLabel* lblHandlers;
    QCheckBox* chkIncludeHandlerGreetings;
    QCheckBox* chkIncludeHandlerVoiceNames;
    QLabel* Label1;
    QCheckBox* chkIncludeDLVoiceName;
    QCheckBox* chkIncludeDLMembershipInfo;
    QWidget* frameDistributionListMembershipOptions;
    QRadioButton* optIncludeMembershipForAllLists;
    QRadioButton* optIncludeMembershipForSelectedLists;
    QPushButton* cmdChooseLists;

    // Frame "Folder to Store Data:"
    QGroupBox* frmStoreDatabaseAt;
    QLineEdit* txtDatabasePath;
    QPushButton* cmdBrowseForDB;
    QPushButton* cmdUNC;

    // Frame "Progress"
    QGroupBox* frmProgress;
    QLabel* Label4;
    QLabel* Label3;
    QLabel* lblCurrentStage;
    QLabel* lblCurrentObject;
    QTextEdit* txtLogOutput;

    QPushButton* cmdExport;
    QPushButton* cmdExit;
    // Hidden sorted work list of the backup-folder clean-up.
    QListWidget* listSorted;

    // Menus
    QMenu* mnuOptions;
    QAction* mnuSettings;
    QAction* mnuScheduleBackups;
    QAction* mnuSaveSettings;
    QMenu* mnuOptions2;
    QAction* mnuIncludeDebugInfo;
    QAction* mnuDCSelect;
    QMenu* mnuProcessingSpeed;
    QAction* mnuProcSpeedHigh;
    QAction* mnuProcSpeedMedium;
    QAction* mnuProcSpeedLow;
    QMenu* mnuHelp;
    QAction* Help;
    QAction* About;
    QAction* mnuCheckForUpdatedVersion;
};

namespace forms {
// The program's main window, created on first use.
::frmMain& frmMain();
} // namespace forms
