/*
 * Builds the main window from the kControls table, then adds the menus and connects the handlers,
 * in that order because the later steps use what the earlier ones created. A control is held in a
 * member of the window and, for many of them, also in the table from optionControls(), where code
 * outside the window can reach it. The handlers mostly keep enabled states in step with the ticks;
 * larger work goes to callbacks such as onExport and onExit, or to other dialogs. On a resize,
 * Form_Resize holds a minimum outer size and layOutForClientSize places the controls again.
 */
#include "export/windows/frmMain.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/OptionRows.h"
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
#include <functional>
#include <type_traits>
#include <utility>

namespace {

const char* const kForm = "frmMain";

QAction* namedAction(QMenu* menu, const char* name, const char* caption, bool checkable = false)
{
    auto* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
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
    // A small client area can make the computed width negative, which is held at zero here. With a
    // client width of 2000 twips, for example, frmOptions would get 2000 - 3675 = -1675.
    w->resize(std::max(0, twipsToPixels(width)), w->height());
}

void setHeight(QWidget* w, int height)
{
    w->resize(w->width(), std::max(0, twipsToPixels(height)));
}

// A control's design place in twips, relative to its frame.
struct Twips
{
    int left;
    int top;
    int width;
    int height;
};

// How a control differs from its class's defaults.
enum Look : unsigned {
    Plain = 0,
    Bold = 1,         // the bold face
    Disabled = 2,     // disabled until an option enables it
    RightAligned = 4, // a number, aligned to the right
    Line = 8,         // a sunken horizontal line
    Hidden = 16,      // a work list, never shown nor placed
};

// One control of the window: made in its frame, named, captioned and placed, kept in the
// window's member and entered into the program's option table (either may be absent).
// An option's control takes its design state from its row in OptionRows.
struct ControlRow
{
    // Keeps the control's class inside the closure, so that labels, boxes and buttons can share
    // one array of rows. Called once for each window built, with the frame as the new control's
    // parent.
    std::function<QWidget*(frmMain& window, QWidget* frame)> make;
    const char* frame; // the object name of the frame it sits in; nullptr for the client area
    Twips at;
    unsigned look;
};

// Makes a row, not a control: the widget is created only when the constructor calls make. W is
// deduced from the member pointer, so member and entry must name controls of the same class.
template <class W>
ControlRow control(W* frmMain::*member, const char* name, const char* frame, const char* caption, Twips at,
                   unsigned look = Plain, W* OptionControls::*entry = nullptr)
{
    // Captured by value, because the row outlives this call. The captured strings are pointers to
    // literals, which last for the whole program.
    const auto make = [=](frmMain& window, QWidget* parent) -> QWidget* {
        W* w = nullptr;
        // Labels, group boxes and buttons take a caption in their constructor; QFrame and
        // QListWidget have no such constructor, and the test at compile time keeps this branch
        // from being compiled for them. A null caption leaves the control empty.
        if constexpr (std::is_constructible_v<W, QString, QWidget*>) {
            w = caption != nullptr ? new W(QString::fromUtf8(caption), parent) : new W(parent);
        } else {
            w = new W(parent);
        }
        if (name != nullptr)
            w->setObjectName(name);
        if (member != nullptr)
            window.*member = w;
        if (entry != nullptr) {
            optionControls().*entry = w;
            // Only a class whose entry pointer can form an OptionControl is looked up; the test is
            // made at compile time because the look-up is not meant to be compiled for the others.
            // An entry without an option row keeps its caption and state.
            if constexpr (std::is_constructible_v<OptionControl, W * OptionControls::*>) {
                if (const OptionRow* option = OptionRowOf(entry)) {
                    // A text option shows its number as text in place of the caption: where
                    // txtLimitMessageAge has a row, its "60" gives way to designValue. A tick or
                    // option button is on for any value but 0. No handler of the window runs here,
                    // as none is connected yet.
                    if constexpr (std::is_same_v<W, QLineEdit>)
                        w->setText(QString::number(option->designValue));
                    else
                        w->setChecked(option->designValue != 0);
                }
            }
        }
        return w;
    };
    return ControlRow{make, frame, at, look};
}

// A sunken line, which no one reads.
ControlRow line(const char* frame, Twips at)
{
    return control<QFrame>(nullptr, nullptr, frame, nullptr, at, Line);
}

using F = frmMain;
using C = OptionControls;

// The window's controls in the order they are made (the order of the focus chain).
const ControlRow kControls[] = {
    control(&F::frmDatabaseCounts, "frmDatabaseCounts", nullptr, "Database Counts", {120, 60, 3315, 3195}),
    control(&F::lblVoiceMailUsers, "lblVoiceMailUsers", "frmDatabaseCounts",
            "Voice Mail Users:", {240, 420, 2040, 255}),
    control(&F::lblMailUsersCount, "lblMailUsersCount", "frmDatabaseCounts", "0", {2340, 420, 615, 255}, RightAligned,
            &C::lblMailUsersCount),
    control(&F::lblCallHandlers, "lblCallHandlers", "frmDatabaseCounts", "Call Handlers:", {240, 780, 2040, 255}),
    control(&F::lblCallHandlerCount, "lblCallHandlerCount", "frmDatabaseCounts", "0", {2340, 780, 615, 255},
            RightAligned, &C::lblCallHandlerCount),
    control(&F::lblDistributionLists, "lblDistributionLists", "frmDatabaseCounts",
            "Distribution Lists:", {240, 1140, 2040, 255}),
    control(&F::lblDLCount, "lblDLCount", "frmDatabaseCounts", "0", {2340, 1140, 615, 255}, RightAligned,
            &C::lblDLCount),
    control(&F::lblInterviewHandlers, "lblInterviewHandlers", "frmDatabaseCounts",
            "Interview Handlers:", {240, 1500, 2040, 255}),
    control(&F::lblInterviewHandlerCount, "lblInterviewHandlerCount", "frmDatabaseCounts", "0", {2340, 1500, 615, 255},
            RightAligned, &C::lblInterviewHandlerCount),
    control(&F::lblRule, "lblRule", "frmDatabaseCounts", "Routing Rules:", {240, 1860, 2040, 255}),
    control(&F::lblRuleCount, "lblRuleCount", "frmDatabaseCounts", "0", {2340, 1860, 615, 255}, RightAligned,
            &C::lblRuleCount),
    control(&F::lblTotal, "lblTotal", "frmDatabaseCounts", "Total:", {240, 2460, 2040, 255}),
    control(&F::lblTotalCount, "lblTotalCount", "frmDatabaseCounts", "0", {2340, 2460, 615, 255}, RightAligned,
            &C::lblTotalCount),
    line("frmDatabaseCounts", {240, 2250, 2715, 30}),

    control(&F::frmOptions, "frmOptions", nullptr, "Options", {3540, 60, 5715, 4875}),
    control(&F::lblSubscribers, "lblSubscribers", "frmOptions", "Subscribers", {120, 375, 3000, 255}, Bold),
    control(&F::chkIncludeSubscriberGreetings, "chkIncludeSubscriberGreetings", "frmOptions", "Include Greetings",
            {240, 630, 2400, 255}, Plain, &C::chkIncludeSubscriberGreetings),
    control(&F::chkIncludeSubscriberVoiceNames, "chkIncludeSubscriberVoiceNames", "frmOptions", "Include Voice Names",
            {2760, 630, 2700, 255}, Plain, &C::chkIncludeSubscriberVoiceNames),
    control(&F::chkIncludeSubscriberPrivateDLs, "chkIncludeSubscriberPrivateDLs", "frmOptions",
            "Include Private Distribution Lists", {240, 885, 4500, 255}, Plain, &C::chkIncludeSubscriberPrivateDLs),
    control(&F::chkIncludeSubscriberMessages, "chkIncludeSubscriberMessages", "frmOptions", "Include Voice Messages",
            {240, 1140, 4500, 255}, Plain, &C::chkIncludeSubscriberMessages),
    // A borderless frame, so that its two option buttons form a group of their own.
    control(&F::frameSubscriberMessageOptions, "frameSubscriberMessageOptions", "frmOptions", nullptr,
            {360, 1395, 4440, 840}),
    control(&F::optIncludeMessagesForAllSubscribers, "optIncludeMessagesForAllSubscribers",
            "frameSubscriberMessageOptions", "Include Messages For All Subscribers", {0, 0, 4440, 255}, Disabled,
            &C::optIncludeMessagesForAllSubscribers),
    control(&F::optIncludeMessagesForSelectedSubscribers, "optIncludeMessagesForSelectedSubscribers",
            "frameSubscriberMessageOptions", "Include Messages For Only Selected  Subscribers", {0, 255, 4440, 255},
            Disabled, &C::optIncludeMessagesForSelectedSubscribers),
    control(&F::chkMessageTimeLimit, "chkMessageTimeLimit", "frameSubscriberMessageOptions",
            "Only include messages newer than", {0, 540, 3300, 255}, Disabled, &C::chkMessageTimeLimit),
    control(&F::txtLimitMessageAge, "txtLimitMessageAge", "frameSubscriberMessageOptions", "60", {3330, 525, 525, 285},
            Disabled, &C::txtLimitMessageAge),
    control(&F::Label2, "Label2", "frameSubscriberMessageOptions", "days.", {3915, 540, 525, 255}),
    control(&F::cmdChooseSubscribers, "cmdChooseSubscribers", "frmOptions", "&Choose", {4830, 1605, 810, 330}, Disabled,
            &C::cmdChooseSubscribers),
    control(&F::chkIncludeSecureMessages, "chkIncludeSecureMessages", "frmOptions",
            "Include secure voice messages in backup.", {360, 2265, 4440, 255}, Disabled, &C::chkIncludeSecureMessages),
    control(&F::lblHandlers, "lblHandlers", "frmOptions", "Call Handlers", {120, 2685, 3000, 255}, Bold),
    control(&F::chkIncludeHandlerGreetings, "chkIncludeHandlerGreetings", "frmOptions", "Include Greetings",
            {240, 2940, 2400, 255}, Plain, &C::chkIncludeHandlerGreetings),
    control(&F::chkIncludeHandlerVoiceNames, "chkIncludeHandlerVoiceNames", "frmOptions", "Include Voice Names",
            {2760, 2940, 2700, 255}, Plain, &C::chkIncludeHandlerVoiceNames),
    control(&F::Label1, "Label1", "frmOptions", "Public Distribution Lists", {120, 3360, 3000, 255}, Bold),
    control(&F::chkIncludeDLVoiceName, "chkIncludeDLVoiceName", "frmOptions", "Include Voice Names",
            {240, 3615, 4500, 255}, Plain, &C::chkIncludeDLVoiceName),
    control(&F::chkIncludeDLMembershipInfo, "chkIncludeDLMembershipInfo", "frmOptions",
            "Include Membership Information", {240, 3870, 4500, 255}, Plain, &C::chkIncludeDLMembershipInfo),
    control(&F::frameDistributionListMembershipOptions, "frameDistributionListMembershipOptions", "frmOptions", nullptr,
            {360, 4125, 4440, 510}),
    control(&F::optIncludeMembershipForAllLists, "optIncludeMembershipForAllLists",
            "frameDistributionListMembershipOptions", "Include Membership For All Lists", {0, 0, 4440, 255}, Disabled,
            &C::optIncludeMembershipForAllLists),
    control(&F::optIncludeMembershipForSelectedLists, "optIncludeMembershipForSelectedLists",
            "frameDistributionListMembershipOptions", "Include Membership For Only Selected Lists", {0, 255, 4440, 255},
            Disabled, &C::optIncludeMembershipForSelectedLists),
    control(&F::cmdChooseLists, "cmdChooseLists", "frmOptions", "C&hoose", {4830, 4335, 810, 330}, Disabled,
            &C::cmdChooseLists),

    control(&F::frmStoreDatabaseAt, "frmStoreDatabaseAt", nullptr, "Folder to Store Data:", {120, 5040, 9135, 735}),
    control(&F::txtDatabasePath, "txtDatabasePath", "frmStoreDatabaseAt", nullptr, {60, 300, 7215, 285}, Plain,
            &C::txtDatabasePath),
    control(&F::cmdBrowseForDB, "cmdBrowseForDB", "frmStoreDatabaseAt", "&Browse", {7350, 300, 855, 315}, Plain,
            &C::cmdBrowseForDB),
    control(&F::cmdUNC, "cmdUNC", "frmStoreDatabaseAt", "&UNC", {8280, 300, 735, 315}, Plain, &C::cmdUNC),

    control(&F::frmProgress, "frmProgress", nullptr, "Progress", {120, 5880, 9135, 3195}),
    control(&F::Label4, "Label4", "frmProgress", "Export stage:", {120, 315, 1260, 225}),
    control(&F::Label3, "Label3", "frmProgress", "Current object:", {120, 555, 1260, 225}),
    control(&F::lblCurrentStage, "lblCurrentStage", "frmProgress", nullptr, {1440, 315, 7560, 225}, Bold,
            &C::lblCurrentStage),
    control(&F::lblCurrentObject, "lblCurrentObject", "frmProgress", nullptr, {1440, 555, 7560, 225}, Bold,
            &C::lblCurrentObject),
    control(&F::txtLogOutput, "txtLogOutput", "frmProgress", nullptr, {120, 780, 8985, 2355}, Plain, &C::txtLogOutput),

    control(&F::cmdExport, "cmdExport", nullptr, "&Export Data", {120, 9180, kExportButtonWidth, 495}, Plain,
            &C::cmdExport),
    control(&F::cmdExit, "cmdExit", nullptr, "E&xit", {8280, 9210, 1035, 495}, Plain, &C::cmdExit),
    control(&F::listSorted, "listSorted", nullptr, nullptr, {0, 0, 0, 0}, Hidden, &C::listSorted),
};

// A handler of the window.
using Handler = void (frmMain::*)();

// Connects a menu item's click to its handler. A checkable item reverses its own tick
// before it reports the click; the handlers set the ticks themselves, so that reversal
// is undone first and each handler sees the ticks as they were when clicked.
void onMenuClick(frmMain* window, QAction* item, Handler handler)
{
    // If "Include debug info" is off, Qt turns it on, this turns it off again, and its handler
    // then turns it on. setChecked does not emit triggered, so the undoing does not come back
    // here. The window is the connection's context object, so the connection ends when the window
    // is destroyed.
    QObject::connect(item, &QAction::triggered, window, [window, item, handler] {
        if (item->isCheckable())
            item->setChecked(!item->isChecked());
        (window->*handler)();
    });
}

// Connects an option button to its handler, which runs when the button becomes chosen.
void onChosen(frmMain* window, QRadioButton* button, Handler handler)
{
    // When the choice moves, both buttons of a pair emit toggled; the one switched off is ignored,
    // so one handler runs for one change. toggled also fires when code makes the choice.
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
    // The controls inherit this face as children of the client area. The bold copy is taken from
    // it afterwards, so it has the same size.
    face.setPointSize(8);
    central->setFont(face);
    QFont bold = face;
    bold.setBold(true);
    setCentralWidget(central);

    for (const ControlRow& row : kControls) {
        // A frame is looked up by name among the controls made so far, at any depth, so its row
        // must come before the rows that sit in it. frameSubscriberMessageOptions, itself inside
        // frmOptions, is found in the same way.
        QWidget* w = row.make(*this, row.frame != nullptr ? central->findChild<QWidget*>(row.frame) : central);
        if (row.look & Bold)
            w->setFont(bold);
        if (row.look & Disabled)
            w->setEnabled(false);
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && (row.look & RightAligned))
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // QLabel derives from QFrame, so labels pass this cast too; the Line flag is what limits
        // the shape to the sunken lines.
        if (auto* frame = qobject_cast<QFrame*>(w); frame != nullptr && (row.look & Line)) {
            frame->setFrameShape(QFrame::HLine);
            frame->setFrameShadow(QFrame::Sunken);
        }
        // Without an explicit hide, a child widget appears together with its window.
        if (row.look & Hidden)
            w->hide();
        else
            place(w, row.at.left, row.at.top, row.at.width, row.at.height);
    }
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
    listSorted->setSortingEnabled(true);

    // The menus must exist before connectHandlers, which connects their items. The handlers are
    // connected last, so the design values set above ran none of them; the Disabled flags in the
    // table must therefore agree with those values.
    makeMenus();
    connectHandlers();
    // Stored as a callable, so frmSettings is not called while this window is still being built.
    optionControls().makeOptionsDialog = [] { forms::frmSettings(); };
    // The menu bar takes its height from the window and not from the client area, so it is added
    // to the design height.
    resize(twipsToPixels(kDesignClientWidth), twipsToPixels(kDesignClientHeight) + menuBar()->sizeHint().height());
}

void frmMain::makeMenus()
{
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
    // No QActionGroup links these three items; the rule that only one is ticked is kept by their
    // handlers, each of which sets all three.
    mnuProcSpeedHigh =
        namedAction(mnuProcessingSpeed, "mnuProcSpeedHigh", "High (fast export, system load heavy)", true);
    mnuProcSpeedMedium = namedAction(mnuProcessingSpeed, "mnuProcSpeedMedium",
                                     "Medium (normal export speed, average system load)", true);
    mnuProcSpeedLow = namedAction(mnuProcessingSpeed, "mnuProcSpeedLow", "Low (slow export, low system load)", true);

    mnuHelp = menuBar()->addMenu("Help");
    mnuHelp->setObjectName("mnuHelp");
    Help = namedAction(mnuHelp, "Help", "Help");
    mnuHelp->addSeparator()->setObjectName("seperator");
    About = namedAction(mnuHelp, "About", "About");
    mnuCheckForUpdatedVersion = namedAction(mnuHelp, "mnuCheckForUpdatedVersion", "Check for updated version");

    OptionControls& c = optionControls();
    c.mnuOptions = mnuOptions;
    c.mnuOptions2 = mnuOptions2;
    c.mnuHelp = mnuHelp;
    c.mnuIncludeDebugInfo = mnuIncludeDebugInfo;
    // Each item is paired with its table entry, because the entry serves twice: to store the
    // pointer and to find the option row. All three entries must have an option row, since the
    // design value is read from it directly.
    for (auto [tick, entry] : {std::pair(mnuProcSpeedHigh, &OptionControls::mnuProcSpeedHigh),
                               std::pair(mnuProcSpeedMedium, &OptionControls::mnuProcSpeedMedium),
                               std::pair(mnuProcSpeedLow, &OptionControls::mnuProcSpeedLow)}) {
        c.*entry = tick;
        tick->setChecked(OptionRowOf(entry)->designValue != 0);
    }
}

void frmMain::connectHandlers()
{
    // The ticks are connected through toggled, which also reports changes made by code, so setting
    // a tick from code updates the dependent controls as a click would.
    connect(chkIncludeSubscriberMessages, &QCheckBox::toggled, this, &frmMain::chkIncludeSubscriberMessages_Click);
    connect(chkMessageTimeLimit, &QCheckBox::toggled, this, &frmMain::chkMessageTimeLimit_Click);
    // textChanged, unlike textEdited, also fires for setText and clear; txtLimitMessageAge_Change
    // depends on that to check its own trimmed text.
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

// Replaces captions given at construction with texts from the string table. Controls not named
// here, such as cmdUNC and the items of the Configure menu, keep their built-in English captions.
// Each statement goes through guard on its own, with an error handler that does nothing.
void frmMain::frmMain_Auto_Init()
{
    StatementGuard guard([](const VbError&) {});
    const auto text = [](int32_t id) { return QString::fromStdString(myLoadResString(id)); };

    guard([&] { setWindowTitle(text(1006)); });
    guard([&] { frmOptions->setTitle(text(1025)); });
    guard([&] { chkIncludeSubscriberPrivateDLs->setText(text(1029)); });
    // Text 1028 is also the caption of chkIncludeHandlerVoiceNames and chkIncludeDLVoiceName, so a
    // change to it shows in three places.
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

// Sets the enabled states for the whole group of message options. A control that depends on a
// second choice looks at both: with messages ticked but the age limit off, txtLimitMessageAge
// stays disabled.
void frmMain::chkIncludeSubscriberMessages_Click()
{
    if (chkIncludeSubscriberMessages->isChecked()) {
        optIncludeMessagesForAllSubscribers->setEnabled(true);
        chkMessageTimeLimit->setEnabled(true);
        if (bIsVersionGreaterThanOrEqualTo(5, 0, 0, 0)) {
            chkIncludeSecureMessages->setEnabled(true);
        } else {
            chkIncludeSecureMessages->setEnabled(false);
            // Disabling alone would leave an earlier tick set on a version below 5.0.0.0. The
            // change of tick runs chkIncludeSecureMessages_Click, which empties the password if
            // the window is visible.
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

// Keeps the same rule as chkIncludeSubscriberMessages_Click: the age box is enabled only while
// both ticks are on. Both handlers have to apply it, as either tick can be the last to change.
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
    // With " 60" the inner run finds "60" and accepts it, and this run then reads "60" too. With "
    // abc" the inner run shows the message and clears the box, and this run then reads an empty
    // text and stops.
    if (txtLimitMessageAge->text().toStdString() != trimmed)
        txtLimitMessageAge->setText(QString::fromStdString(trimmed));

    const std::string text = txtLimitMessageAge->text().toStdString();
    // An empty box is allowed. This also ends the extra run that each clear() below causes.
    if (text.empty())
        return;
    // The numeric test comes first, so that strtod below is given a number. The first failing test
    // wins: "-1.5" is reported as negative and not also for its decimal point.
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

// Depends on Qt having switched off the other button of the group before this one reports its
// choice; the expression is then true and cmdChooseSubscribers becomes enabled.
void frmMain::optIncludeMessagesForSelectedSubscribers_Click()
{
    cmdChooseSubscribers->setEnabled(!optIncludeMessagesForAllSubscribers->isChecked());
}

void frmMain::chkIncludeSecureMessages_Click()
{
    // The values that start-up sets must not ask for a password.
    if (!isVisible())
        return;
    // If no password was accepted, the call unticks the box, which runs this handler a second time
    // inside the first. That run finds the box unticked, empties the password and opens no dialog.
    AskForSecureMessagePassword(*chkIncludeSecureMessages);
}

// The option buttons keep their choice while disabled, so unticking and ticking again brings
// cmdChooseLists back to its earlier state: it is enabled only when the tick is on and the
// selected lists are chosen.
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

// The window does not choose subscribers itself but calls onChooseSubscribers; while no callback
// is set, a click does nothing. The handlers for the lists, the export and the exit work the same
// way.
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

// Does not close the window. The button takes the same path as closeEvent, so both ways out leave
// the decision to onExit.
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

// Relies on onMenuClick having undone Qt's own reversal. Connected straight to triggered, this
// line would turn back the tick that Qt had just changed.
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

// Sets all three states instead of reversing one, so clicking the speed that is already ticked
// leaves it ticked.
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
    // The check is started and returns within the next call, and the cursor stays changed until
    // then. unsetCursor removes this window's own cursor setting instead of restoring a remembered
    // one.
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
    // resize() takes the size without the frame, so the frame's share is subtracted: with an outer
    // minimum of 640 pixels and a frame adding 16, the window is made 624 wide. The height is left
    // alone here; the next step handles it and reads the width anew, so it keeps this result.
    if (frameGeometry().width() < twipsToPixels(kMinimumOuterWidth))
        resize(twipsToPixels(kMinimumOuterWidth) - frameWidth, height());
    if (frameGeometry().height() < twipsToPixels(kMinimumOuterHeight))
        resize(width(), twipsToPixels(kMinimumOuterHeight) - frameHeight);

    // The client area leaves out the menu bar. The positions are computed from the given size
    // alone and not from the present places, so running this again after a nested resize gives the
    // same result.
    layOutForClientSize(pixelsToTwips(centralWidget()->width()), pixelsToTwips(centralWidget()->height()));
}

// These constants belong together with the places in kControls. At SW = 9390, frmProgress gets
// 9390 - 255 = 9135 and frmOptions gets 9390 - 3675 = 5715, their widths in the table. For a
// control handled here, a new place in the table must be matched by a new constant, or the next
// resize overrides it.
void frmMain::layOutForClientSize(int SW, int SH)
{
    setLeft(cmdExit, SW - 1110);
    // This button and cmdUNC sit in frmStoreDatabaseAt, so their lefts count from that frame. They
    // keep their distance from its right edge because the frame widens with SW by the same amount.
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
    // The log box is 840 twips shorter than its frame: 780 above it for the stage and object lines
    // and 60 below. With a client height under 7425 twips the result is negative and setHeight
    // makes it zero.
    setHeight(txtLogOutput, SH - 7425);
}

bool frmMain::event(QEvent* e)
{
    // The base class goes first, so onActivate runs after Qt's own handling of the activation. The
    // callback runs at each activation, also when the user comes back from another window, so it
    // must cope with repeated calls.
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
    // Created on the first call, so QApplication must exist by then. It is not deleted here, so no
    // static destructor destroys a widget after QApplication has gone.
    static ::frmMain* window = new ::frmMain;
    return *window;
}

} // namespace forms
