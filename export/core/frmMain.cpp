/*
 * Builds the main window in code: the count labels, the option boxes, the backup folder row, the
 * progress area and the menus. The constructor stores each control in its public member, sets its
 * start state and places it in a layout, which also settles who owns it. No signals are connected
 * here, so ticking a box or pressing a button has no effect until other code connects it.
 * forms::frmMain() hands out the single window, and the start states set here are the option
 * values a reader finds if nothing has changed them.
 */
#include "export/core/frmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Creates a child widget that carries the system's name as its object name.
template <class W, class... Args>
W* named(const char* name, Args&&... args)
{
    // No parent is given. The widget gets its owner once it is added to a layout that belongs to a
    // widget; one left out would stay without an owner and open as a separate window when shown.
    auto* w = new W(std::forward<Args>(args)...);
    w->setObjectName(name);
    return w;
}

// The menu creates the action, so it owns it and lists it in call order. Entries cannot carry a
// tick unless checkable is passed as true.
QAction* namedAction(QMenu* menu, const char* name, const char* caption, bool checkable = false)
{
    auto* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
}

// The tick is set before the pointer is handed out, so no connected code can react to the start
// state.
QCheckBox* checkBox(const char* name, const char* caption, bool ticked)
{
    auto* c = named<QCheckBox>(name, QString::fromUtf8(caption));
    c->setChecked(ticked);
    return c;
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmMain");
    setWindowTitle("VELKAR Export");
    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Database counts
    frmDatabaseCounts = named<QGroupBox>("frmDatabaseCounts", "Database Counts");
    auto* counts = new QGridLayout(frmDatabaseCounts);
    // Each entry holds the addresses of two member pointers, which the loop fills. The members
    // have no value before that. The order of entries is the order on screen: lblTotal, the sixth,
    // lands in grid row 5. A new count needs two members in the class and one entry here.
    const struct
    {
        QLabel** name;
        const char* nameId;
        const char* caption;
        QLabel** count;
        const char* countId;
    } rows[] = {
        {&lblVoiceMailUsers, "lblVoiceMailUsers", "Voice Mail Users:", &lblMailUsersCount, "lblMailUsersCount"},
        {&lblCallHandlers, "lblCallHandlers", "Call Handlers:", &lblCallHandlerCount, "lblCallHandlerCount"},
        {&lblDistributionLists, "lblDistributionLists", "Distribution Lists:", &lblDLCount, "lblDLCount"},
        {&lblInterviewHandlers, "lblInterviewHandlers", "Interview Handlers:", &lblInterviewHandlerCount,
         "lblInterviewHandlerCount"},
        {&lblRule, "lblRule", "Routing Rules:", &lblRuleCount, "lblRuleCount"},
        {&lblTotal, "lblTotal", "Total:", &lblTotalCount, "lblTotalCount"},
    };
    int row = 0;
    for (const auto& r : rows) {
        *r.name = named<QLabel>(r.nameId, QString::fromUtf8(r.caption));
        *r.count = named<QLabel>(r.countId, "0");
        counts->addWidget(*r.name, row, 0);
        counts->addWidget(*r.count, row, 1);
        ++row;
    }

    // Options
    frmOptions = named<QGroupBox>("frmOptions", "Options");
    auto* options = new QVBoxLayout(frmOptions);
    lblSubscribers = named<QLabel>("lblSubscribers", "Subscribers");
    chkIncludeSubscriberGreetings = checkBox("chkIncludeSubscriberGreetings", "Include Greetings", true);
    chkIncludeSubscriberVoiceNames = checkBox("chkIncludeSubscriberVoiceNames", "Include Voice Names", true);
    chkIncludeSubscriberPrivateDLs =
        checkBox("chkIncludeSubscriberPrivateDLs", "Include Private Distribution Lists", true);
    // Messages start excluded, and the controls for choosing them start disabled to match.
    // Changing this default alone would not enable them, as nothing here ties their state to this
    // box.
    chkIncludeSubscriberMessages = checkBox("chkIncludeSubscriberMessages", "Include Voice Messages", false);
    // The frame is more than decoration: Qt makes radio buttons with the same parent exclude each
    // other. With separate frames for messages and list membership, a choice in one pair leaves
    // the other pair alone.
    frameSubscriberMessageOptions = named<QWidget>("frameSubscriberMessageOptions");
    auto* messageOptions = new QGridLayout(frameSubscriberMessageOptions);
    optIncludeMessagesForAllSubscribers =
        named<QRadioButton>("optIncludeMessagesForAllSubscribers", "Include Messages For All Subscribers");
    optIncludeMessagesForAllSubscribers->setChecked(true);
    optIncludeMessagesForAllSubscribers->setEnabled(false);
    optIncludeMessagesForSelectedSubscribers = named<QRadioButton>("optIncludeMessagesForSelectedSubscribers",
                                                                   "Include Messages For Only Selected  Subscribers");
    optIncludeMessagesForSelectedSubscribers->setEnabled(false);
    chkMessageTimeLimit = checkBox("chkMessageTimeLimit", "Only include messages newer than", false);
    chkMessageTimeLimit->setEnabled(false);
    // The age is held as text and no validator is set, so code that reads it gets a string to
    // convert.
    txtLimitMessageAge = named<QLineEdit>("txtLimitMessageAge", "60");
    txtLimitMessageAge->setEnabled(false);
    Label2 = named<QLabel>("Label2", "days.");
    cmdChooseSubscribers = named<QPushButton>("cmdChooseSubscribers", "&Choose");
    cmdChooseSubscribers->setEnabled(false);
    // The last two numbers are row span and column span. The first button takes all three columns,
    // the second takes two and leaves the third to the Choose button.
    messageOptions->addWidget(optIncludeMessagesForAllSubscribers, 0, 0, 1, 3);
    messageOptions->addWidget(optIncludeMessagesForSelectedSubscribers, 1, 0, 1, 2);
    messageOptions->addWidget(cmdChooseSubscribers, 1, 2);
    // Box, number and label share a row to read as one sentence: "Only include messages newer than
    // 60 days."
    messageOptions->addWidget(chkMessageTimeLimit, 2, 0);
    messageOptions->addWidget(txtLimitMessageAge, 2, 1);
    messageOptions->addWidget(Label2, 2, 2);
    // Stands outside the message frame, so disabling or hiding that frame would not affect it; it
    // is disabled on its own.
    chkIncludeSecureMessages =
        checkBox("chkIncludeSecureMessages", "Include secure voice messages in backup.", false);
    chkIncludeSecureMessages->setEnabled(false);
    lblHandlers = named<QLabel>("lblHandlers", "Call Handlers");
    chkIncludeHandlerGreetings = checkBox("chkIncludeHandlerGreetings", "Include Greetings", true);
    chkIncludeHandlerVoiceNames = checkBox("chkIncludeHandlerVoiceNames", "Include Voice Names", true);
    Label1 = named<QLabel>("Label1", "Public Distribution Lists");
    // Both list options start off, unlike the voice name and greeting options of subscribers and
    // handlers.
    chkIncludeDLVoiceName = checkBox("chkIncludeDLVoiceName", "Include Voice Names", false);
    chkIncludeDLMembershipInfo = checkBox("chkIncludeDLMembershipInfo", "Include Membership Information", false);
    frameDistributionListMembershipOptions = named<QWidget>("frameDistributionListMembershipOptions");
    auto* listOptions = new QGridLayout(frameDistributionListMembershipOptions);
    optIncludeMembershipForAllLists =
        named<QRadioButton>("optIncludeMembershipForAllLists", "Include Membership For All Lists");
    optIncludeMembershipForAllLists->setChecked(true);
    optIncludeMembershipForAllLists->setEnabled(false);
    optIncludeMembershipForSelectedLists =
        named<QRadioButton>("optIncludeMembershipForSelectedLists", "Include Membership For Only Selected Lists");
    optIncludeMembershipForSelectedLists->setEnabled(false);
    // The shortcut letter is H because the other Choose button already has C; two buttons sharing
    // a letter would make the shortcut ambiguous.
    cmdChooseLists = named<QPushButton>("cmdChooseLists", "C&hoose");
    cmdChooseLists->setEnabled(false);
    listOptions->addWidget(optIncludeMembershipForAllLists, 0, 0, 1, 2);
    listOptions->addWidget(optIncludeMembershipForSelectedLists, 1, 0);
    listOptions->addWidget(cmdChooseLists, 1, 1);
    // The list order is the order from top to bottom. Each frame counts as one entry, since its
    // inner controls are already placed by the frame's own layout.
    for (QWidget* w : std::initializer_list<QWidget*>{
             lblSubscribers, chkIncludeSubscriberGreetings, chkIncludeSubscriberVoiceNames,
             chkIncludeSubscriberPrivateDLs, chkIncludeSubscriberMessages, frameSubscriberMessageOptions,
             chkIncludeSecureMessages, lblHandlers, chkIncludeHandlerGreetings, chkIncludeHandlerVoiceNames, Label1,
             chkIncludeDLVoiceName, chkIncludeDLMembershipInfo, frameDistributionListMembershipOptions})
        options->addWidget(w);

    // Backup location
    frmStoreDatabaseAt = named<QGroupBox>("frmStoreDatabaseAt", "Folder to Store Data:");
    auto* store = new QHBoxLayout(frmStoreDatabaseAt);
    txtDatabasePath = named<QLineEdit>("txtDatabasePath");
    cmdBrowseForDB = named<QPushButton>("cmdBrowseForDB", "&Browse");
    cmdUNC = named<QPushButton>("cmdUNC", "&UNC");
    // The stretch of 1 gives spare width to the path, so the buttons keep their size.
    store->addWidget(txtDatabasePath, 1);
    store->addWidget(cmdBrowseForDB);
    store->addWidget(cmdUNC);

    // Progress
    frmProgress = named<QGroupBox>("frmProgress", "Progress");
    auto* progress = new QGridLayout(frmProgress);
    Label4 = named<QLabel>("Label4", "Export stage:");
    Label3 = named<QLabel>("Label3", "Current object:");
    lblCurrentStage = named<QLabel>("lblCurrentStage");
    lblCurrentObject = named<QLabel>("lblCurrentObject");
    // This is a copy of the label's font, so making it bold shows only after setFont. Both
    // progress labels get the same copy.
    QFont bold = lblCurrentStage->font();
    bold.setBold(true);
    lblCurrentStage->setFont(bold);
    lblCurrentObject->setFont(bold);
    txtLogOutput = named<QTextEdit>("txtLogOutput");
    // Blocks typing by the user; the program can still add text.
    txtLogOutput->setReadOnly(true);
    progress->addWidget(Label4, 0, 0);
    progress->addWidget(lblCurrentStage, 0, 1);
    progress->addWidget(Label3, 1, 0);
    progress->addWidget(lblCurrentObject, 1, 1);
    progress->addWidget(txtLogOutput, 2, 0, 1, 2);

    cmdExport = named<QPushButton>("cmdExport", "&Export Data");
    cmdExit = named<QPushButton>("cmdExit", "E&xit");
    listSorted = named<QListWidget>("listSorted");
    // Items are ordered by their text, not by number: "10" comes before "2". Names that are to
    // sort by age need parts of fixed width.
    listSorted->setSortingEnabled(true);
    // An explicit hide lasts when the window is shown, so the list stays out of sight. It is still
    // added to the layout below, which gives it an owner.
    listSorted->hide();

    // This layout has no widget yet, so the boxes added to it get their parent only when addLayout
    // joins it to the central layout.
    auto* top = new QHBoxLayout;
    top->addWidget(frmDatabaseCounts);
    top->addWidget(frmOptions, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdExport);
    buttons->addStretch(1);
    buttons->addWidget(cmdExit);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addWidget(frmStoreDatabaseAt);
    // Progress alone has a stretch here, so extra window height goes to the log text.
    layout->addWidget(frmProgress, 1);
    layout->addLayout(buttons);
    layout->addWidget(listSorted);

    // Menus
    mnuOptions = menuBar()->addMenu("Configure");
    mnuOptions->setObjectName("mnuOptions");
    mnuSettings = namedAction(mnuOptions, "mnuSettings", "Settings");
    mnuScheduleBackups = namedAction(mnuOptions, "mnuScheduleBackups", "Schedule Backups");
    // addSeparator returns an action, which can be named like any other. A lookup by object name
    // has to use this exact spelling.
    mnuOptions->addSeparator()->setObjectName("seperator2");
    mnuSaveSettings = namedAction(mnuOptions, "mnuSaveSettings", "Save settings");

    mnuOptions2 = menuBar()->addMenu("Options");
    mnuOptions2->setObjectName("mnuOptions2");
    mnuIncludeDebugInfo = namedAction(mnuOptions2, "mnuIncludeDebugInfo", "Include debug info", true);
    mnuDCSelect = namedAction(mnuOptions2, "mnuDCSelect", "Manually Select a Domain Controller");
    mnuProcessingSpeed = mnuOptions2->addMenu("Processing Speed");
    mnuProcessingSpeed->setObjectName("mnuProcessingSpeed");
    // The three speeds are plain checkable actions without a QActionGroup, so Qt does not clear
    // the others when one is ticked. Code that changes the speed has to set all three.
    mnuProcSpeedHigh = namedAction(mnuProcessingSpeed, "mnuProcSpeedHigh", "High (fast export, system load heavy)", true);
    mnuProcSpeedMedium = namedAction(mnuProcessingSpeed, "mnuProcSpeedMedium",
                                     "Medium (normal export speed, average system load)", true);
    // Ticked here so that a speed is chosen from the start.
    mnuProcSpeedMedium->setChecked(true);
    mnuProcSpeedLow = namedAction(mnuProcessingSpeed, "mnuProcSpeedLow", "Low (slow export, low system load)", true);

    mnuHelp = menuBar()->addMenu("Help");
    mnuHelp->setObjectName("mnuHelp");
    Help = namedAction(mnuHelp, "Help", "Help");
    mnuHelp->addSeparator()->setObjectName("seperator");
    About = namedAction(mnuHelp, "About", "About");
    mnuCheckForUpdatedVersion = namedAction(mnuHelp, "mnuCheckForUpdatedVersion", "Check for updated version");
}

namespace forms {

::frmMain& frmMain()
{
    // Created on the first call, which must come after the QApplication exists, as Qt allows no
    // widgets before it. The window is never deleted, so no widget destructor runs during static
    // clean-up, when the application object may be gone. The leading :: is needed because the
    // function hides the class of the same name.
    static ::frmMain* window = new ::frmMain;
    return *window;
}

} // namespace forms
