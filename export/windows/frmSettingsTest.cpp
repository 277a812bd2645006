/*
 * Drives the options dialog through direct handler calls, set texts and simulated keys and clicks,
 * then checks the boxes, the last accepted texts, the registry and the messages shown. The dialog
 * is shared by the whole process, so the fixture discards it before and after each test. A dialog
 * reads the registry when it is created, so tests that need stored values write them first and ask
 * for the dialog afterwards. Setting a text moves no focus, so tests that need an accepted text
 * call the Validate handlers themselves.
 */
#include "export/windows/frmSettings.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/services/RegistryAPI.h"
#include "export/services/Settings.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kDaysRefusal = "Only numbers from 5 to 90 are allowed for this field";
const char* const kBackupsRefusal = "Only numbers from 1 to 30 are allowed for this field";

class frmSettingsTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, because discardDialog creates a dialog when there is none and that
        // reads the registry. The list is cleared last, so a message raised during the discard
        // does not count against the test.
        CoreTestFixture::SetUp();
        discardDialog();
        prompt::clearShown();
    }

    void TearDown() override
    {
        forms::frmSettings().hide();
        // The next test starts from a dialog made from its own registry.
        discardDialog();
        CoreTestFixture::TearDown();
    }

    // Closes the dialog as its close box does (the box belongs to a shown window) and
    // lets Qt delete it.
    static void discardDialog()
    {
        frmSettings& d = forms::frmSettings();
        d.show();
        d.close();
        // Qt holds a deferred delete back until control returns to an event loop, so it is
        // delivered here. References to the dialog taken before this call must not be used after
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void storeNumber(const char* name, int32_t value)
    {
        CreateRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKey);
        SetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, kRegistryNumber, db::Value(value));
    }

    static db::Value stored(const char* name)
    {
        // The default is an empty Value, so isEmpty() on the result means that the name was not
        // stored, which a number such as 0 could not tell.
        return GetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, name, kRegistryNumber, db::Value());
    }

    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }

    // The dialog shown and active, with the focus in the box.
    static void focusInto(frmSettings& d, QLineEdit* box)
    {
        d.show();
        // hasFocus() is true only in the active window, so the window is activated and waited for
        // before the box gets the focus.
        QApplication::setActiveWindow(&d);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        box->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(box->hasFocus());
    }
};

// One entry for a box. A refused entry has "12" in shown, the text accepted just before it.
struct ValidateCase
{
    const char* entry;
    bool accepted;
    const char* shown; // the box's text afterwards
};

struct BoxCase
{
    const char* box;
    const char* refusal;
    std::vector<ValidateCase> entries;
};

// For the backups box "100" is too long, "1e" is no number and ".5" rounds half to even to 0,
// below 1. "9." counts as 9 and stays as typed. " 7 " passes although it has three characters,
// because the change handler has cut it to "7" before the check.
TEST_F(frmSettingsTest, EachBoxAcceptsOnlyWholeNumbersInItsRange)
{
    const BoxCase boxes[] = {
        {"txtBackupsToSave",
         kBackupsRefusal,
         {
             {"5", true, "5"},
             {"30", true, "30"},
             {"1", true, "1"},
             {"0", false, "12"},
             {"31", false, "12"},
             {"", false, "12"},
             {"abc", false, "12"},
             {"100", false, "12"},
             {"-1", false, "12"},
             {".5", false, "12"},
             {"1e", false, "12"},
             {"9.", true, "9."},
             {"+5", true, "+5"},
             {" 7 ", true, "7"},
         }},
        {"txtLogFileDays",
         kDaysRefusal,
         {
             {"5", true, "5"},
             {"90", true, "90"},
             {"4", false, "12"},
             {"91", false, "12"},
             {".5", false, "12"},
             {"4.5", false, "12"},
             {"", false, "12"},
         }},
    };
    frmSettings& d = forms::frmSettings();
    for (const BoxCase& b : boxes) {
        auto* box = d.findChild<QLineEdit*>(b.box);
        ASSERT_NE(box, nullptr) << b.box;
        const auto validate = [&] {
            if (box == d.txtBackupsToSave)
                d.txtBackupsToSave_Validate();
            else
                d.txtLogFileDays_Validate();
        };
        const auto lastAccepted = [&] {
            return box == d.txtBackupsToSave ? d.lastBackupsToSave() : d.lastLogFileDays();
        };
        for (const ValidateCase& c : b.entries) {
            // Makes "12" the accepted text afresh on each pass; otherwise an accepted entry such
            // as "30" would be what the next refusal puts back.
            box->setText("12");
            validate();
            prompt::clearShown();

            box->setText(c.entry);
            validate();
            EXPECT_EQ(box->text().toStdString(), c.shown) << b.box << " '" << c.entry << "'";
            EXPECT_EQ(lastAccepted(), c.accepted ? c.shown : "12") << b.box << " '" << c.entry << "'";
            EXPECT_EQ(shownTexts(), c.accepted ? std::vector<std::string>{} : std::vector<std::string>{b.refusal})
                << b.box << " '" << c.entry << "'";
        }
    }
}

TEST_F(frmSettingsTest, BlanksAroundAnEntryGoAtOnce)
{
    frmSettings& d = forms::frmSettings();
    d.txtLogFileDays->setText("  45 ");
    EXPECT_EQ(d.txtLogFileDays->text(), "45");
    d.txtBackupsToSave->setText(" 7");
    EXPECT_EQ(d.txtBackupsToSave->text(), "7");
}

TEST_F(frmSettingsTest, LeavingABoxWithAnInvalidEntryPutsTheLastAcceptedTextAndTheFocusBack)
{
    frmSettings& d = forms::frmSettings();
    focusInto(d, d.txtBackupsToSave);
    // The box starts at "5", its value with nothing stored, with the cursor at the end: the keys
    // give "52", "5" and then "50", which is above 30.
    QTest::keyClicks(d.txtBackupsToSave, "2");
    QTest::keyClick(d.txtBackupsToSave, Qt::Key_Backspace);
    QTest::keyClicks(d.txtBackupsToSave, "0");
    EXPECT_EQ(d.txtBackupsToSave->text(), "50");

    d.txtLogFileDays->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{kBackupsRefusal});
    EXPECT_EQ(d.txtBackupsToSave->text(), "5");
    EXPECT_TRUE(d.txtBackupsToSave->hasFocus());
}

struct SaveWayCase
{
    const char* way;
    void (*press)(frmSettings&);
};

TEST_F(frmSettingsTest, SavingFromABoxWithAnInvalidEntrySavesTheLastAcceptedText)
{
    // A mouse click moves the focus from the box to the button, while Enter leaves it in the box,
    // so the check comes from the focus change in one case and from cmdSave_Click in the other.
    const SaveWayCase ways[] = {
        {"mouse", [](frmSettings& d) { QTest::mouseClick(d.cmdSave, Qt::LeftButton); }},
        {"Enter", [](frmSettings& d) { QTest::keyClick(d.txtBackupsToSave, Qt::Key_Return); }},
        {"accelerator", [](frmSettings& d) { QTest::keyClick(d.windowHandle(), Qt::Key_S, Qt::AltModifier); }},
    };
    for (const SaveWayCase& way : ways) {
        frmSettings& d = forms::frmSettings();
        d.txtBackupsToSave->setText("12");
        d.txtBackupsToSave_Validate();
        focusInto(d, d.txtBackupsToSave);
        d.txtBackupsToSave->setText("abc");
        prompt::clearShown();

        way.press(d);
        // An accelerator key clicks the button after its short press animation.
        EXPECT_TRUE(QTest::qWaitFor([&d] { return !d.isVisible(); })) << way.way;
        // A single message shows that the box was not checked twice, once on losing the focus and
        // once by the save.
        EXPECT_EQ(shownTexts(), std::vector<std::string>{kBackupsRefusal}) << way.way;
        EXPECT_EQ(stored("BackupsToSave").toLong(), 12) << way.way;
        EXPECT_EQ(d.txtBackupsToSave->text(), "12") << way.way;
        EXPECT_FALSE(d.isVisible()) << way.way;
    }
}

TEST_F(frmSettingsTest, SaveStoresTheThreeValuesAndANewDialogReadsThemBack)
{
    frmSettings& d = forms::frmSettings();
    d.txtLogFileDays->setText("45");
    d.txtLogFileDays_Validate();
    d.txtBackupsToSave->setText("12");
    d.txtBackupsToSave_Validate();
    d.chkForceMessageMonitorRestart->setChecked(true);
    d.cmdSave->click();

    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(stored("LogFileDays").toLong(), 45);
    EXPECT_EQ(stored("BackupsToSave").toLong(), 12);
    EXPECT_EQ(stored("RestartMessageMonitorAfterMessageBackup").toLong(), 1);
    EXPECT_TRUE(stored("IncludeSubscriberVoiceNames").isEmpty()) << "the main window's options are not saved here";
    EXPECT_EQ(&forms::frmSettings(), &d) << "hiding keeps the dialog";

    // The old dialog has to go first: only a newly created one reads the registry, which proves
    // that the values below come from there.
    discardDialog();
    frmSettings& again = forms::frmSettings();
    EXPECT_EQ(again.txtLogFileDays->text(), "45");
    EXPECT_EQ(again.txtBackupsToSave->text(), "12");
    EXPECT_TRUE(again.chkForceMessageMonitorRestart->isChecked());
    EXPECT_EQ(again.lastLogFileDays(), "45");
    EXPECT_EQ(again.lastBackupsToSave(), "12");
    EXPECT_EQ(again.upDownBackupsToSave->value(), 12);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{});
}

TEST_F(frmSettingsTest, TheCloseBoxDiscardsTheEdits)
{
    storeNumber("BackupsToSave", 10);
    discardDialog();
    frmSettings& d = forms::frmSettings();
    ASSERT_EQ(d.txtBackupsToSave->text(), "10");
    d.show();
    d.txtBackupsToSave->setText("20");
    // Even an accepted edit is lost: "20" passes the check but is not saved.
    d.txtBackupsToSave_Validate();
    d.chkForceMessageMonitorRestart->setChecked(true);

    discardDialog();
    frmSettings& again = forms::frmSettings();
    EXPECT_EQ(again.txtBackupsToSave->text(), "10");
    EXPECT_FALSE(again.chkForceMessageMonitorRestart->isChecked());
    EXPECT_EQ(stored("BackupsToSave").toLong(), 10);
}

TEST_F(frmSettingsTest, EscapeClosesLikeTheCloseBox)
{
    frmSettings& d = forms::frmSettings();
    focusInto(d, d.txtLogFileDays);
    d.txtLogFileDays->setText("60");
    QTest::keyClick(d.txtLogFileDays, Qt::Key_Escape);
    // Delivers the deletion, so the next call makes a new dialog, which shows 30 because nothing
    // is stored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(forms::frmSettings().txtLogFileDays->text(), "30");
    EXPECT_TRUE(stored("LogFileDays").isEmpty());
}

TEST_F(frmSettingsTest, SpinnersStepTheBoxesWithinTheirRanges)
{
    frmSettings& d = forms::frmSettings();
    // From 5, one step gives 6; a step of 100 then stops at the top, 30, and a step of -100 from
    // 30 days stops at 5.
    d.upDownBackupsToSave->stepBy(1);
    EXPECT_EQ(d.txtBackupsToSave->text(), "6");
    EXPECT_EQ(d.lastBackupsToSave(), "6") << "a number the spinner put there is an accepted one";
    d.upDownBackupsToSave->stepBy(100);
    EXPECT_EQ(d.txtBackupsToSave->text(), "30");
    d.upDownLogFileDays->stepBy(-100);
    EXPECT_EQ(d.txtLogFileDays->text(), "5");

    // The spinner follows a whole number typed into the box, and only that.
    d.txtBackupsToSave->setText("17");
    EXPECT_EQ(d.upDownBackupsToSave->value(), 17);
    // "abc" is no number, "31" is out of range, and "9.", though the box would accept it, is not a
    // plain whole number.
    for (const char* other : {"abc", "31", "9."}) {
        d.txtBackupsToSave->setText(other);
        EXPECT_EQ(d.upDownBackupsToSave->value(), 17) << other;
    }
    // Steps from the spinner's own 17, not from the "9." still in the box, and overwrites that
    // text with "18".
    d.upDownBackupsToSave->stepBy(1);
    EXPECT_EQ(d.txtBackupsToSave->text(), "18");
}

TEST_F(frmSettingsTest, MadeInHotModeTheDialogKeepsItsDesignValues)
{
    storeNumber("LogFileDays", 45);
    storeNumber("BackupsToSave", 12);
    // The hot-mode choice that the load sets on the main window is undone afterwards.
    frmMain& w = forms::frmMain();
    // Remembers the checked states before the load changes them, since the main window outlives
    // the dialog.
    std::vector<std::pair<QAbstractButton*, bool>> buttons;
    for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
        buttons.emplace_back(b, b->isChecked());
    std::vector<std::pair<QAction*, bool>> ticks;
    for (QAction* a : w.findChildren<QAction*>())
        ticks.emplace_back(a, a->isChecked());

    // Set before the dialog is created, as creation runs the load. The stored 45 and 12 must then
    // not appear.
    bHotMode = true;
    discardDialog();
    frmSettings& d = forms::frmSettings();
    EXPECT_EQ(d.txtLogFileDays->text(), "30");
    EXPECT_EQ(d.txtBackupsToSave->text(), "5");
    EXPECT_FALSE(d.chkForceMessageMonitorRestart->isChecked());

    // The flag is global; left at true it would reach the following tests.
    bHotMode = false;
    for (const auto& [b, checked] : buttons) {
        // A radio button in an exclusive group cannot be cleared with setChecked(false); checking
        // the one that was on clears the others. A check box is set either way.
        if (b->isCheckable() && (checked || qobject_cast<QCheckBox*>(b)))
            b->setChecked(checked);
    }
    for (const auto& [a, checked] : ticks)
        a->setChecked(checked);
}

TEST_F(frmSettingsTest, LoadingAllSettingsAtStartUpMakesTheDialogOnce)
{
    storeNumber("LogFileDays", 45);
    discardDialog();
    // Start-up's LoadSettings(false) is the first to ask for the dialog; its creation
    // loads the dialog's values once more while the outer load is under way.
    LoadSettings(false);
    frmSettings& d = forms::frmSettings();
    // The inner and the outer load both read the stored 45, so the order in which they finish must
    // not show.
    EXPECT_EQ(d.txtLogFileDays->text(), "45");
    EXPECT_EQ(d.lastLogFileDays(), "45");
    EXPECT_EQ(shownTexts(), std::vector<std::string>{});
}

// Each box shows the largest number its spinner allows whole; a spinner shows its arrows
// and no sliver of a number of its own.
TEST_F(frmSettingsTest, BoxesShowTheirLargestNumberWholeAndSpinnersOnlyTheirArrows)
{
    frmSettings& d = forms::frmSettings();
    // Widths and visibility mean something only once the dialog is shown and laid out.
    d.show();
    QApplication::processEvents();
    const std::pair<QLineEdit*, QSpinBox*> pairs[] = {{d.txtLogFileDays, d.upDownLogFileDays},
                                                      {d.txtBackupsToSave, d.upDownBackupsToSave}};
    for (const auto& [box, upDown] : pairs) {
        SCOPED_TRACE(box->objectName().toStdString());
        const QString largest = QString::number(upDown->maximum());
        // A line edit keeps its frame and a margin of 2 pixels on each side free of text.
        const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        // With a frame of 2 pixels, for example, 2 * 2 + 4 = 8 pixels are lost, and the rest must
        // hold "90" or "30".
        EXPECT_GE(box->width() - 2 * frame - 4, box->fontMetrics().horizontalAdvance(largest));
        const auto* field = upDown->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_FALSE(field->isVisible()) << "the spinner's own number would show as a sliver";
        EXPECT_LE(upDown->width(), box->width());
        // The lower bound catches a spinner squeezed to almost nothing, which the check above
        // would let pass.
        EXPECT_GE(upDown->width(), 8);
    }
    saveScreenshot(d, "frmSettings_spinners");
}

TEST_F(frmSettingsTest, Screenshot)
{
    frmSettings& d = forms::frmSettings();
    saveScreenshot(d, "frmSettings");
    EXPECT_LT(d.upDownBackupsToSave->width(), d.txtBackupsToSave->width()) << "the spinner shows its arrows only";
}

} // namespace
