#include "export/windows/frmMain.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Settings.h"
#include "export/services/StringTable.h"
#include "export/services/Utilities.h"
#include "export/services/modUpdateCheck.h"
#include "export/windows/BackupLocationPrompts.h"
#include "export/windows/frmAbout.h"
#include "export/windows/frmDCSelect.h"
#include "export/windows/frmEnterPWForSecureMessages.h"
#include "export/windows/frmSchedule.h"
#include "export/windows/frmSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTextEdit>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace {

const char* const kForm = "frmMain";

// Creates a child widget that carries the system's name as its object name.
template <class W, class... Args> W* named(QWidget* parent, const char* name, Args&&... args)
{
    auto* w = new W(std::forward<Args>(args)..., parent);
    w->setObjectName(name);
    return w;
}

QAction* namedAction(QMenu* menu, const char* name, const char* caption, bool checkable = false)
{
    auto* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption, bool ticked)
{
    auto* c = named<QCheckBox>(parent, name, QString::fromUtf8(caption));
    c->setChecked(ticked);
    return c;
}

// The export button's design width, in twips.
constexpr int kExportButtonWidth = 1455;

// Geometry in twips, relative to the parent.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

void setLeft(QWidget* w, int left)
{
    w->move(twipsToPixels(left), w->y());
}

void setTop(QWidget* w, int top)
{
    w->move(w->x(), twipsToPixels(top));
}

void setWidth(QWidget* w, int width)
{
    w->resize(std::max(0, twipsToPixels(width)), w->height());
}

void setHeight(QWidget* w, int height)
{
    w->resize(w->width(), std::max(0, twipsToPixels(height)));
}

// A handler of the window.
using Handler = void (frmMain::*)();

// Connects a menu item's click to its handler. A checkable item reverses its own tick
// before it reports the click; the handlers set the ticks themselves, so that reversal
// is undone first and each handler sees the ticks as they were when clicked.
void onMenuClick(frmMain* window, QAction* item, Handler handler)
{
    QObject::connect(item, &QAction::triggered, window, [window, item, handler] {
        if (item->isCheckable())
            item->setChecked(!item->isChecked());
        (window->*handler)();
    });
}

// Connects an option button to its handler, which runs when the button becomes chosen.
void onChosen(frmMain* window, QRadioButton* button, Handler handler)
{
    QObject::connect(button, &QRadioButton::toggled, window, [window, handler](bool chosen) {
        if (chosen)
            (window->*handler)();
    });
}

} // namespace

frmMain::frmMain(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmMain");
    setWindowTitle("VELKAR Export");
    auto* central = new QWidget(this);
    central->setObjectName("frmMainClientArea");
    // The positions below are laid out for an 8-point face.
    QFont face = central->font();
    face.setPointSize(8);
    central->setFont(face);
    QFont bold = face;
    bold.setBold(true);
    setCentralWidget(central);

    // Database counts
    frmDatabaseCounts = named<QGroupBox>(central, "frmDatabaseCounts", "Database Counts");
    place(frmDatabaseCounts, 120, 60, 3315, 3195);
    const struct
    {
        QLabel** name;
        const char* nameId;
        const char* caption;
        QLabel** count;
        const char* countId;
        int top;
    } rows[] = {
        {&lblVoiceMailUsers, "lblVoiceMailUsers", "Voice Mail Users:", &lblMailUsersCount, "lblMailUsersCount", 420},
        {&lblCallHandlers, "lblCallHandlers", "Call Handlers:", &lblCallHandlerCount, "lblCallHandlerCount", 780},
        {&lblDistributionLists, "lblDistributionLists", "Distribution Lists:", &lblDLCount, "lblDLCount", 1140},
        {&lblInterviewHandlers, "lblInterviewHandlers", "Interview Handlers:", &lblInterviewHandlerCount,
         "lblInterviewHandlerCount", 1500},
        {&lblRule, "lblRule", "Routing Rules:", &lblRuleCount, "lblRuleCount", 1860},
        {&lblTotal, "lblTotal", "Total:", &lblTotalCount, "lblTotalCount", 2460},
    };
    for (const auto& r : rows) {
        *r.name = named<QLabel>(frmDatabaseCounts, r.nameId, QString::fromUtf8(r.caption));
        place(*r.name, 240, r.top, 2040, 255);
        *r.count = named<QLabel>(frmDatabaseCounts, r.countId, "0");
        (*r.count)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        place(*r.count, 2340, r.top, 615, 255);
    }
    auto* totalLine = new QFrame(frmDatabaseCounts);
    totalLine->setFrameShape(QFrame::HLine);
    totalLine->setFrameShadow(QFrame::Sunken);
    place(totalLine, 240, 2250, 2715, 30);

    // Options
    frmOptions = named<QGroupBox>(central, "frmOptions", "Options");
    place(frmOptions, 3540, 60, 5715, 4875);
    lblSubscribers = named<QLabel>(frmOptions, "lblSubscribers", "Subscribers");
    lblSubscribers->setFont(bold);
    place(lblSubscribers, 120, 375, 3000, 255);
    chkIncludeSubscriberGreetings = checkBox(frmOptions, "chkIncludeSubscriberGreetings", "Include Greetings", true);
    place(chkIncludeSubscriberGreetings, 240, 630, 2400, 255);
    chkIncludeSubscriberVoiceNames =
        checkBox(frmOptions, "chkIncludeSubscriberVoiceNames", "Include Voice Names", true);
    place(chkIncludeSubscriberVoiceNames, 2760, 630, 2700, 255);
    chkIncludeSubscriberPrivateDLs =
        checkBox(frmOptions, "chkIncludeSubscriberPrivateDLs", "Include Private Distribution Lists", true);
    place(chkIncludeSubscriberPrivateDLs, 240, 885, 4500, 255);
    chkIncludeSubscriberMessages =
        checkBox(frmOptions, "chkIncludeSubscriberMessages", "Include Voice Messages", false);
    place(chkIncludeSubscriberMessages, 240, 1140, 4500, 255);

    // A borderless frame, so that its two option buttons form a group of their own.
    frameSubscriberMessageOptions = named<QWidget>(frmOptions, "frameSubscriberMessageOptions");
    place(frameSubscriberMessageOptions, 360, 1395, 4440, 840);
    optIncludeMessagesForAllSubscribers = named<QRadioButton>(
        frameSubscriberMessageOptions, "optIncludeMessagesForAllSubscribers", "Include Messages For All Subscribers");
    optIncludeMessagesForAllSubscribers->setChecked(true);
    optIncludeMessagesForAllSubscribers->setEnabled(false);
    place(optIncludeMessagesForAllSubscribers, 0, 0, 4440, 255);
    optIncludeMessagesForSelectedSubscribers =
        named<QRadioButton>(frameSubscriberMessageOptions, "optIncludeMessagesForSelectedSubscribers",
                            "Include Messages For Only Selected  Subscribers");
    optIncludeMessagesForSelectedSubscribers->setEnabled(false);
    place(optIncludeMessagesForSelectedSubscribers, 0, 255, 4440, 255);
    chkMessageTimeLimit =
        checkBox(frameSubscriberMessageOptions, "chkMessageTimeLimit", "Only include messages newer than", false);
    chkMessageTimeLimit->setEnabled(false);
    place(chkMessageTimeLimit, 0, 540, 3300, 255);
    txtLimitMessageAge = named<QLineEdit>(frameSubscriberMessageOptions, "txtLimitMessageAge", "60");
    txtLimitMessageAge->setEnabled(false);
    place(txtLimitMessageAge, 3330, 525, 525, 285);
    Label2 = named<QLabel>(frameSubscriberMessageOptions, "Label2", "days.");
    place(Label2, 3915, 540, 525, 255);
    cmdChooseSubscribers = named<QPushButton>(frmOptions, "cmdChooseSubscribers", "&Choose");
    cmdChooseSubscribers->setEnabled(false);
    place(cmdChooseSubscribers, 4830, 1605, 810, 330);
    chkIncludeSecureMessages =
        checkBox(frmOptions, "chkIncludeSecureMessages", "Include secure voice messages in backup.", false);
    chkIncludeSecureMessages->setEnabled(false);
    place(chkIncludeSecureMessages, 360, 2265, 4440, 255);

    lblHandlers = named<QLabel>(frmOptions, "lblHandlers", "Call Handlers");
    lblHandlers->setFont(bold);
    place(lblHandlers, 120, 2685, 3000, 255);
    chkIncludeHandlerGreetings = checkBox(frmOptions, "chkIncludeHandlerGreetings", "Include Greetings", true);
    place(chkIncludeHandlerGreetings, 240, 2940, 2400, 255);
    chkIncludeHandlerVoiceNames = checkBox(frmOptions, "chkIncludeHandlerVoiceNames", "Include Voice Names", true);
    place(chkIncludeHandlerVoiceNames, 2760, 2940, 2700, 255);

    Label1 = named<QLabel>(frmOptions, "Label1", "Public Distribution Lists");
    Label1->setFont(bold);
    place(Label1, 120, 3360, 3000, 255);
    chkIncludeDLVoiceName = checkBox(frmOptions, "chkIncludeDLVoiceName", "Include Voice Names", false);
    place(chkIncludeDLVoiceName, 240, 3615, 4500, 255);
    chkIncludeDLMembershipInfo =
        checkBox(frmOptions, "chkIncludeDLMembershipInfo", "Include Membership Information", false);
    place(chkIncludeDLMembershipInfo, 240, 3870, 4500, 255);
    frameDistributionListMembershipOptions = named<QWidget>(frmOptions, "frameDistributionListMembershipOptions");
    place(frameDistributionListMembershipOptions, 360, 4125, 4440, 510);
    optIncludeMembershipForAllLists = named<QRadioButton>(
        frameDistributionListMembershipOptions, "optIncludeMembershipForAllLists", "Include Membership For All Lists");
    optIncludeMembershipForAllLists->setChecked(true);
    optIncludeMembershipForAllLists->setEnabled(false);
    place(optIncludeMembershipForAllLists, 0, 0, 4440, 255);
    optIncludeMembershipForSelectedLists =
        named<QRadioButton>(frameDistributionListMembershipOptions, "optIncludeMembershipForSelectedLists",
                            "Include Membership For Only Selected Lists");
    optIncludeMembershipForSelectedLists->setEnabled(false);
    place(optIncludeMembershipForSelectedLists, 0, 255, 4440, 255);
    cmdChooseLists = named<QPushButton>(frmOptions, "cmdChooseLists", "C&hoose");
    cmdChooseLists->setEnabled(false);
    place(cmdChooseLists, 4830, 4335, 810, 330);

    // Backup location
    frmStoreDatabaseAt = named<QGroupBox>(central, "frmStoreDatabaseAt", "Folder to Store Data:");
    place(frmStoreDatabaseAt, 120, 5040, 9135, 735);
    txtDatabasePath = named<QLineEdit>(frmStoreDatabaseAt, "txtDatabasePath");
    place(txtDatabasePath, 60, 300, 7215, 285);
    cmdBrowseForDB = named<QPushButton>(frmStoreDatabaseAt, "cmdBrowseForDB", "&Browse");
    place(cmdBrowseForDB, 7350, 300, 855, 315);
    cmdUNC = named<QPushButton>(frmStoreDatabaseAt, "cmdUNC", "&UNC");
    place(cmdUNC, 8280, 300, 735, 315);

    // Progress
    frmProgress = named<QGroupBox>(central, "frmProgress", "Progress");
    place(frmProgress, 120, 5880, 9135, 3195);
    Label4 = named<QLabel>(frmProgress, "Label4", "Export stage:");
    place(Label4, 120, 315, 1260, 225);
    Label3 = named<QLabel>(frmProgress, "Label3", "Current object:");
    place(Label3, 120, 555, 1260, 225);
    lblCurrentStage = named<QLabel>(frmProgress, "lblCurrentStage");
    lblCurrentStage->setFont(bold);
    place(lblCurrentStage, 1440, 315, 7560, 225);
    lblCurrentObject = named<QLabel>(frmProgress, "lblCurrentObject");
    lblCurrentObject->setFont(bold);
    place(lblCurrentObject, 1440, 555, 7560, 225);
    txtLogOutput = named<QTextEdit>(frmProgress, "txtLogOutput");
    txtLogOutput->setReadOnly(true);
    // The box only ever shows the run log's last lines: without an undo history it holds
    // no copy of every line it was given, and its text is compacted as old lines go.
    txtLogOutput->setUndoRedoEnabled(false);
    // The log lines have colours of their own that are read on white, whatever the
    // desktop's colours.
    QPalette logColours = txtLogOutput->palette();
    logColours.setColor(QPalette::Base, Qt::white);
    logColours.setColor(QPalette::Text, Qt::black);
    txtLogOutput->setPalette(logColours);
    place(txtLogOutput, 120, 780, 8985, 2355);

    cmdExport = named<QPushButton>(central, "cmdExport", "&Export Data");
    place(cmdExport, 120, 9180, kExportButtonWidth, 495);
    cmdExit = named<QPushButton>(central, "cmdExit", "E&xit");
    place(cmdExit, 8280, 9210, 1035, 495);
    listSorted = named<QListWidget>(central, "listSorted");
    listSorted->setSortingEnabled(true);
    listSorted->hide();

    // Menus
    mnuOptions = menuBar()->addMenu("Configure");
    mnuOptions->setObjectName("mnuOptions");
    mnuSettings = namedAction(mnuOptions, "mnuSettings", "Settings");
    mnuScheduleBackups = namedAction(mnuOptions, "mnuScheduleBackups", "Schedule Backups");
    mnuOptions->addSeparator()->setObjectName("seperator2");
    mnuSaveSettings = namedAction(mnuOptions, "mnuSaveSettings", "Save settings");

    mnuOptions2 = menuBar()->addMenu("Options");
    mnuOptions2->setObjectName("mnuOptions2");
    mnuIncludeDebugInfo = namedAction(mnuOptions2, "mnuIncludeDebugInfo", "Include debug info", true);
    mnuDCSelect = namedAction(mnuOptions2, "mnuDCSelect", "Manually Select a Domain Controller");
    mnuProcessingSpeed = mnuOptions2->addMenu("Processing Speed");
    mnuProcessingSpeed->setObjectName("mnuProcessingSpeed");
    mnuProcSpeedHigh =
        namedAction(mnuProcessingSpeed, "mnuProcSpeedHigh", "High (fast export, system load heavy)", true);
    mnuProcSpeedMedium = namedAction(mnuProcessingSpeed, "mnuProcSpeedMedium",
                                     "Medium (normal export speed, average system load)", true);
    mnuProcSpeedMedium->setChecked(true);
    mnuProcSpeedLow = namedAction(mnuProcessingSpeed, "mnuProcSpeedLow", "Low (slow export, low system load)", true);

    mnuHelp = menuBar()->addMenu("Help");
    mnuHelp->setObjectName("mnuHelp");
    Help = namedAction(mnuHelp, "Help", "Help");
    mnuHelp->addSeparator()->setObjectName("seperator");
    About = namedAction(mnuHelp, "About", "About");
    mnuCheckForUpdatedVersion = namedAction(mnuHelp, "mnuCheckForUpdatedVersion", "Check for updated version");

    connectHandlers();
    enterOptionControls();
    resize(twipsToPixels(kDesignClientWidth), twipsToPixels(kDesignClientHeight) + menuBar()->sizeHint().height());
}

void frmMain::enterOptionControls()
{
    OptionControls& c = optionControls();
    c.makeOptionsDialog = [] { forms::frmSettings(); };
    c.chkIncludeSubscriberGreetings = chkIncludeSubscriberGreetings;
    c.chkIncludeSubscriberVoiceNames = chkIncludeSubscriberVoiceNames;
    c.chkIncludeSubscriberPrivateDLs = chkIncludeSubscriberPrivateDLs;
    c.chkIncludeSubscriberMessages = chkIncludeSubscriberMessages;
    c.optIncludeMessagesForAllSubscribers = optIncludeMessagesForAllSubscribers;
    c.optIncludeMessagesForSelectedSubscribers = optIncludeMessagesForSelectedSubscribers;
    c.chkMessageTimeLimit = chkMessageTimeLimit;
    c.txtLimitMessageAge = txtLimitMessageAge;
    c.cmdChooseSubscribers = cmdChooseSubscribers;
    c.chkIncludeSecureMessages = chkIncludeSecureMessages;
    c.chkIncludeHandlerGreetings = chkIncludeHandlerGreetings;
    c.chkIncludeHandlerVoiceNames = chkIncludeHandlerVoiceNames;
    c.chkIncludeDLVoiceName = chkIncludeDLVoiceName;
    c.chkIncludeDLMembershipInfo = chkIncludeDLMembershipInfo;
    c.optIncludeMembershipForAllLists = optIncludeMembershipForAllLists;
    c.optIncludeMembershipForSelectedLists = optIncludeMembershipForSelectedLists;
    c.cmdChooseLists = cmdChooseLists;
    c.txtDatabasePath = txtDatabasePath;
    c.cmdBrowseForDB = cmdBrowseForDB;
    c.cmdUNC = cmdUNC;
    c.lblMailUsersCount = lblMailUsersCount;
    c.lblCallHandlerCount = lblCallHandlerCount;
    c.lblDLCount = lblDLCount;
    c.lblInterviewHandlerCount = lblInterviewHandlerCount;
    c.lblRuleCount = lblRuleCount;
    c.lblTotalCount = lblTotalCount;
    c.lblCurrentStage = lblCurrentStage;
    c.lblCurrentObject = lblCurrentObject;
    c.txtLogOutput = txtLogOutput;
    c.cmdExport = cmdExport;
    c.cmdExit = cmdExit;
    c.listSorted = listSorted;
    c.mnuOptions = mnuOptions;
    c.mnuOptions2 = mnuOptions2;
    c.mnuHelp = mnuHelp;
    c.mnuIncludeDebugInfo = mnuIncludeDebugInfo;
    c.mnuProcSpeedHigh = mnuProcSpeedHigh;
    c.mnuProcSpeedMedium = mnuProcSpeedMedium;
    c.mnuProcSpeedLow = mnuProcSpeedLow;
}

void frmMain::connectHandlers()
{
    connect(chkIncludeSubscriberMessages, &QCheckBox::toggled, this, &frmMain::chkIncludeSubscriberMessages_Click);
    connect(chkMessageTimeLimit, &QCheckBox::toggled, this, &frmMain::chkMessageTimeLimit_Click);
    connect(txtLimitMessageAge, &QLineEdit::textChanged, this, &frmMain::txtLimitMessageAge_Change);
    onChosen(this, optIncludeMessagesForAllSubscribers, &frmMain::optIncludeMessagesForAllSubscribers_Click);
    onChosen(this, optIncludeMessagesForSelectedSubscribers, &frmMain::optIncludeMessagesForSelectedSubscribers_Click);
    connect(chkIncludeSecureMessages, &QCheckBox::toggled, this, &frmMain::chkIncludeSecureMessages_Click);
    connect(chkIncludeDLMembershipInfo, &QCheckBox::toggled, this, &frmMain::chkIncludeDLMembershipInfo_Click);
    onChosen(this, optIncludeMembershipForAllLists, &frmMain::optIncludeMembershipForAllLists_Click);
    onChosen(this, optIncludeMembershipForSelectedLists, &frmMain::optIncludeMembershipForSelectedLists_Click);

    connect(cmdChooseSubscribers, &QPushButton::clicked, this, &frmMain::cmdChooseSubscribers_Click);
    connect(cmdChooseLists, &QPushButton::clicked, this, &frmMain::cmdChooseLists_Click);
    connect(cmdBrowseForDB, &QPushButton::clicked, this, &frmMain::cmdBrowseForDB_Click);
    connect(cmdUNC, &QPushButton::clicked, this, &frmMain::cmdUNC_Click);
    connect(cmdExport, &QPushButton::clicked, this, &frmMain::cmdExport_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);

    onMenuClick(this, mnuSettings, &frmMain::mnuSettings_Click);
    onMenuClick(this, mnuScheduleBackups, &frmMain::mnuScheduleBackups_Click);
    onMenuClick(this, mnuSaveSettings, &frmMain::mnuSaveSettings_Click);
    onMenuClick(this, mnuIncludeDebugInfo, &frmMain::mnuIncludeDebugInfo_Click);
    onMenuClick(this, mnuDCSelect, &frmMain::mnuDCSelect_Click);
    onMenuClick(this, mnuProcSpeedHigh, &frmMain::mnuProcSpeedHigh_Click);
    onMenuClick(this, mnuProcSpeedMedium, &frmMain::mnuProcSpeedMedium_Click);
    onMenuClick(this, mnuProcSpeedLow, &frmMain::mnuProcSpeedLow_Click);
    onMenuClick(this, Help, &frmMain::Help_Click);
    onMenuClick(this, About, &frmMain::About_Click);
    onMenuClick(this, mnuCheckForUpdatedVersion, &frmMain::mnuCheckForUpdatedVersion_Click);
}

void frmMain::frmMain_Auto_Init()
{
    StatementGuard guard([](const VbError&) {});
    const auto text = [](int32_t id) { return QString::fromStdString(myLoadResString(id)); };

    guard([&] { setWindowTitle(text(1006)); });
    guard([&] { frmOptions->setTitle(text(1025)); });
    guard([&] { chkIncludeSubscriberPrivateDLs->setText(text(1029)); });
    guard([&] { chkIncludeSubscriberVoiceNames->setText(text(1028)); });
    guard([&] { chkIncludeHandlerGreetings->setText(text(1027)); });
    guard([&] { chkIncludeHandlerVoiceNames->setText(text(1028)); });
    guard([&] { chkIncludeSubscriberGreetings->setText(text(1027)); });
    guard([&] { lblHandlers->setText(text(2017)); });
    guard([&] { lblSubscribers->setText(text(1026)); });
    guard([&] { frmStoreDatabaseAt->setTitle(text(2028)); });
    guard([&] { cmdBrowseForDB->setText(text(1002)); });
    guard([&] { cmdExit->setText(text(1001)); });
    guard([&] { frmProgress->setTitle(text(1010)); });
    guard([&] { frmDatabaseCounts->setTitle(text(1007)); });
    guard([&] { lblTotal->setText(text(1019)); });
    guard([&] { lblVoiceMailUsers->setText(text(1011)); });
    guard([&] { lblDistributionLists->setText(text(1015)); });
    guard([&] { lblCallHandlers->setText(text(1012)); });
    // The English caption keeps its access key; a language with its own text for the
    // button shows that.
    guard([&] {
        const std::string exportData = myLoadResString(1003);
        cmdExport->setText(exportData == builtInResString(1003) ? QString("E&xport Data")
                                                                : QString::fromStdString(exportData));
        // A longer text widens the button to the right, never below its design width.
        cmdExport->resize(std::max(twipsToPixels(kExportButtonWidth), cmdExport->sizeHint().width()),
                          cmdExport->height());
    });
    guard([&] { Help->setText(text(1004)); });
    guard([&] { About->setText(text(1005)); });
    guard([&] { mnuCheckForUpdatedVersion->setText(text(2033)); });
    // The other captions whose text the table holds follow the language too.
    guard([&] { chkIncludeDLVoiceName->setText(text(1028)); });
    guard([&] { mnuOptions2->setTitle(text(1025)); });
    guard([&] { mnuHelp->setTitle(text(1004)); });
}

void frmMain::chkIncludeSubscriberMessages_Click()
{
    if (chkIncludeSubscriberMessages->isChecked()) {
        optIncludeMessagesForAllSubscribers->setEnabled(true);
        chkMessageTimeLimit->setEnabled(true);
        if (bIsVersionGreaterThanOrEqualTo(5, 0, 0, 0)) {
            chkIncludeSecureMessages->setEnabled(true);
        } else {
            chkIncludeSecureMessages->setEnabled(false);
            chkIncludeSecureMessages->setChecked(false);
        }
        txtLimitMessageAge->setEnabled(chkMessageTimeLimit->isChecked());
        optIncludeMessagesForSelectedSubscribers->setEnabled(true);
        cmdChooseSubscribers->setEnabled(optIncludeMessagesForSelectedSubscribers->isChecked());
    } else {
        // Only the enabled states change: a ticked secure box stays ticked.
        optIncludeMessagesForAllSubscribers->setEnabled(false);
        optIncludeMessagesForSelectedSubscribers->setEnabled(false);
        cmdChooseSubscribers->setEnabled(false);
        chkMessageTimeLimit->setEnabled(false);
        txtLimitMessageAge->setEnabled(false);
        chkIncludeSecureMessages->setEnabled(false);
    }
}

void frmMain::chkMessageTimeLimit_Click()
{
    if (chkIncludeSubscriberMessages->isChecked())
        txtLimitMessageAge->setEnabled(chkMessageTimeLimit->isChecked());
    else
        txtLimitMessageAge->setEnabled(false);
}

void frmMain::txtLimitMessageAge_Change()
{
    // Setting the trimmed text runs this handler again, which checks it; the text is
    // read anew below, so a refused text is reported only once.
    const std::string trimmed = vb::Trim(txtLimitMessageAge->text().toStdString());
    if (txtLimitMessageAge->text().toStdString() != trimmed)
        txtLimitMessageAge->setText(QString::fromStdString(trimmed));

    const std::string text = txtLimitMessageAge->text().toStdString();
    if (text.empty())
        return;
    if (!vb::IsNumeric(text)) {
        prompt::MsgBox("Only numbers between 1 and 999 are allowed for the message age filter option.");
        txtLimitMessageAge->clear();
    } else if (std::strtod(text.c_str(), nullptr) < 0) {
        prompt::MsgBox("Negative numbers are not allowed for the message age filter option");
        txtLimitMessageAge->clear();
    } else if (text.find('.') != std::string::npos) {
        prompt::MsgBox("Decimal points are now allowed in the message age filter option.");
        txtLimitMessageAge->clear();
    }
}

void frmMain::optIncludeMessagesForAllSubscribers_Click()
{
    cmdChooseSubscribers->setEnabled(!optIncludeMessagesForAllSubscribers->isChecked());
}

void frmMain::optIncludeMessagesForSelectedSubscribers_Click()
{
    cmdChooseSubscribers->setEnabled(!optIncludeMessagesForAllSubscribers->isChecked());
}

void frmMain::chkIncludeSecureMessages_Click()
{
    // The values that start-up sets must not ask for a password.
    if (!isVisible())
        return;
    AskForSecureMessagePassword(*chkIncludeSecureMessages);
}

void frmMain::chkIncludeDLMembershipInfo_Click()
{
    if (chkIncludeDLMembershipInfo->isChecked()) {
        optIncludeMembershipForAllLists->setEnabled(true);
        optIncludeMembershipForSelectedLists->setEnabled(true);
        cmdChooseLists->setEnabled(optIncludeMembershipForSelectedLists->isChecked());
    } else {
        optIncludeMembershipForAllLists->setEnabled(false);
        optIncludeMembershipForSelectedLists->setEnabled(false);
        cmdChooseLists->setEnabled(false);
    }
}

void frmMain::optIncludeMembershipForAllLists_Click()
{
    cmdChooseLists->setEnabled(!optIncludeMembershipForAllLists->isChecked());
}

void frmMain::optIncludeMembershipForSelectedLists_Click()
{
    cmdChooseLists->setEnabled(!optIncludeMembershipForAllLists->isChecked());
}

void frmMain::cmdChooseSubscribers_Click()
{
    if (onChooseSubscribers)
        onChooseSubscribers();
}

void frmMain::cmdChooseLists_Click()
{
    if (onChooseLists)
        onChooseLists();
}

void frmMain::cmdBrowseForDB_Click()
{
    BrowseForBackupFolder(*txtDatabasePath, this, kForm);
}

void frmMain::cmdUNC_Click()
{
    AskForUNCBackupFolder(*txtDatabasePath);
}

void frmMain::cmdExport_Click()
{
    if (onExport)
        onExport();
}

void frmMain::cmdExit_Click()
{
    if (onExit)
        onExit();
}

void frmMain::mnuSettings_Click()
{
    forms::frmSettings().exec();
}

void frmMain::mnuScheduleBackups_Click()
{
    // A new window for each show, as closing it ends it.
    frmSchedule dialog(this);
    dialog.exec();
}

void frmMain::mnuSaveSettings_Click()
{
    // The confirmation follows whatever SaveSettings reported.
    SaveSettings(false);
    prompt::MsgBox("Settings saved");
}

void frmMain::mnuIncludeDebugInfo_Click()
{
    mnuIncludeDebugInfo->setChecked(!mnuIncludeDebugInfo->isChecked());
}

void frmMain::mnuDCSelect_Click()
{
    // A new dialog for each show: it never shows the earlier choice.
    frmDCSelect dialog(this);
    dialog.exec();
}

void frmMain::mnuProcSpeedHigh_Click()
{
    mnuProcSpeedHigh->setChecked(true);
    mnuProcSpeedMedium->setChecked(false);
    mnuProcSpeedLow->setChecked(false);
}

void frmMain::mnuProcSpeedMedium_Click()
{
    mnuProcSpeedHigh->setChecked(false);
    mnuProcSpeedMedium->setChecked(true);
    mnuProcSpeedLow->setChecked(false);
}

void frmMain::mnuProcSpeedLow_Click()
{
    mnuProcSpeedHigh->setChecked(false);
    mnuProcSpeedMedium->setChecked(false);
    mnuProcSpeedLow->setChecked(true);
}

void frmMain::Help_Click()
{
    LaunchHelp(this);
}

void frmMain::About_Click()
{
    forms::frmAbout().exec();
}

void frmMain::mnuCheckForUpdatedVersion_Click()
{
    setCursor(Qt::WaitCursor);
    checkForUpdatedVersion_Foreground(HomePageURL(), kUpdateCheckTitle);
    unsetCursor();
}

void frmMain::Form_Resize()
{
    if (isMinimized())
        return;

    // Outer size = the window with its frame; growing it runs this handler again.
    const int frameWidth = frameGeometry().width() - width();
    const int frameHeight = frameGeometry().height() - height();
    if (frameGeometry().width() < twipsToPixels(kMinimumOuterWidth))
        resize(twipsToPixels(kMinimumOuterWidth) - frameWidth, height());
    if (frameGeometry().height() < twipsToPixels(kMinimumOuterHeight))
        resize(width(), twipsToPixels(kMinimumOuterHeight) - frameHeight);

    layOutForClientSize(pixelsToTwips(centralWidget()->width()), pixelsToTwips(centralWidget()->height()));
}

void frmMain::layOutForClientSize(int SW, int SH)
{
    setLeft(cmdExit, SW - 1110);
    setLeft(cmdBrowseForDB, SW - 2040);
    setLeft(cmdUNC, SW - 1110);

    setWidth(frmStoreDatabaseAt, SW - 255);
    setWidth(frmProgress, SW - 255);
    setWidth(frmOptions, SW - 3675);
    setWidth(txtDatabasePath, SW - 2175);
    setWidth(txtLogOutput, SW - 405);

    setTop(cmdExit, SH - 540);
    cmdExport->move(cmdExport->x(), cmdExit->y());

    setHeight(frmProgress, SH - 6585);
    setHeight(txtLogOutput, SH - 7425);
}

bool frmMain::event(QEvent* e)
{
    const bool handled = QMainWindow::event(e);
    if (e->type() == QEvent::WindowActivate && onActivate)
        onActivate();
    return handled;
}

void frmMain::closeEvent(QCloseEvent* e)
{
    // The window never closes by itself; onExit decides whether the program ends.
    e->ignore();
    if (onExit)
        onExit();
}

void frmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    Form_Resize();
}

namespace forms {

::frmMain& frmMain()
{
    static ::frmMain* window = new ::frmMain;
    return *window;
}

} // namespace forms
