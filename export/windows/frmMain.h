#pragma once
// The export program's main window. Its controls are the program's option store: the
// driver, the steps and the settings read the export options straight from these
// check boxes, option buttons, text boxes and menu ticks, by the names below (which are
// also the widgets' object names). The window also shows the database counts, the
// backup location, the progress labels and the on-screen copy of the run log.
//
// The controls sit at their design positions, given in twips (15 twips make one pixel
// at 96 dpi); Form_Resize keeps the minimum size and stretches the frames, the log box
// and the buttons with the window. The handlers that keep the options consistent run on
// every change of a value, also one the program makes (loading the settings), because
// they are connected to toggled/textChanged. The Export and Exit buttons, the close box
// and the window's activation reach the start-up and the export driver through the
// hooks onExport, onExit and onActivate.
//
// The program holds one window, forms::frmMain(), created on first use.

#include <QMainWindow>

#include <functional>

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

// Twips to pixels at 96 dpi, rounded to the nearest pixel, and back.
constexpr int twipsToPixels(int twips)
{
    return twips >= 0 ? (twips + 7) / 15 : -((-twips + 7) / 15);
}
constexpr int pixelsToTwips(int pixels)
{
    return pixels * 15;
}

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);

    // Client area at design and the smallest outer size Form_Resize allows, in twips.
    static constexpr int kDesignClientWidth = 9390;
    static constexpr int kDesignClientHeight = 9780;
    static constexpr int kMinimumOuterWidth = 9510;
    static constexpr int kMinimumOuterHeight = 9840;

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

    // Hooks of the start-up and the export driver; an unset hook does nothing.
    // onExport runs on a click of cmdExport, onExit on a click of cmdExit and on the
    // close box (the window never closes by itself: quitting is the hook's business),
    // onActivate each time the window becomes the active window.
    std::function<void()> onExport;
    std::function<void()> onExit;
    std::function<void()> onActivate;
    // The subscriber and list choosers, shown by cmdChooseSubscribers and cmdChooseLists.
    std::function<void()> onChooseSubscribers;
    std::function<void()> onChooseLists;

    // Sets the captions that follow the interface language from myLoadResString, one
    // control at a time: every control and menu whose caption the string table holds.
    // A caption that fails is passed over. Every other control keeps its design caption.
    void frmMain_Auto_Init();

    // --- Handlers. Each runs when its control's value changes or it is clicked, and may
    // be called directly. None of them throws.

    // Enables the message options when "Include Voice Messages" is ticked (the secure box
    // only on servers from 5.0.0.0 on; below, it is also unticked), disables them when
    // not. Values stay as they are.
    void chkIncludeSubscriberMessages_Click();
    // Enables the age box exactly when messages and the age limit are both ticked.
    void chkMessageTimeLimit_Click();
    // Trims blanks from the age box; a text that is not a number, a negative number or
    // one with a decimal point is refused with a box and cleared. 0 and numbers above
    // 999 pass here (the export checks the range).
    void txtLimitMessageAge_Change();
    // cmdChooseSubscribers is enabled exactly when the "all subscribers" button is not chosen.
    void optIncludeMessagesForAllSubscribers_Click();
    void optIncludeMessagesForSelectedSubscribers_Click();
    // While the window is visible: a tick needs a password of 8 or more characters in
    // strSecureMessagePassword, else the box is unticked again; unticking empties the
    // password. Nothing happens while the window is hidden (start-up).
    void chkIncludeSecureMessages_Click();
    // Enables the membership options when "Include Membership Information" is ticked.
    void chkIncludeDLMembershipInfo_Click();
    // cmdChooseLists is enabled exactly when the "all lists" button is not chosen.
    void optIncludeMembershipForAllLists_Click();
    void optIncludeMembershipForSelectedLists_Click();
    // The subscriber and list choosers, through onChooseSubscribers / onChooseLists.
    void cmdChooseSubscribers_Click();
    void cmdChooseLists_Click();
    // Backup location from the folder chooser, with a trailing "/"; cancel changes
    // nothing. A failure is shown (not logged) as "Error <n> (<description>) in procedure
    // cmdBrowseForDB_Click of Form frmMain".
    void cmdBrowseForDB_Click();
    // Backup location typed as a path ("UNC Path"): an existing, writable folder is taken
    // with a trailing "/"; a missing or unwritable one is refused with a box; an empty
    // answer or cancel changes nothing. Other failures are passed over silently.
    void cmdUNC_Click();
    // Run the onExport / onExit hooks.
    void cmdExport_Click();
    void cmdExit_Click();
    // The options dialog, modal.
    void mnuSettings_Click();
    // Shows the scheduler dialog modal.
    void mnuScheduleBackups_Click();
    // Saves the settings and confirms with "Settings saved".
    void mnuSaveSettings_Click();
    // Reverses the "Include debug info" tick.
    void mnuIncludeDebugInfo_Click();
    // The domain-controller dialog; does nothing until it exists.
    void mnuDCSelect_Click();
    // Tick the clicked speed and untick the other two.
    void mnuProcSpeedHigh_Click();
    void mnuProcSpeedMedium_Click();
    void mnuProcSpeedLow_Click();
    // The help document, owned by this window.
    void Help_Click();
    // Shows the about box modal.
    void About_Click();
    // Checks the tool's web site for a newer version, in the foreground.
    void mnuCheckForUpdatedVersion_Click();
    // Keeps the minimum outer size and lays the frames, the log box and the buttons out
    // for the client size; nothing while minimised. Runs on every resize.
    void Form_Resize();
    // The layout step of Form_Resize for a client area of SW x SH twips: the Exit,
    // Browse and UNC buttons move with the right edge, Export and Exit with the bottom;
    // the options, location and progress frames, the path box and the log box stretch.
    // Everything else keeps its design place.
    void layOutForClientSize(int SW, int SH);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Makes the menus and enters their options into the program's table.
    void makeMenus();
    void connectHandlers();
};

namespace forms {
// The program's main window, created on first use.
::frmMain& frmMain();
} // namespace forms
