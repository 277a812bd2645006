/*
 * Exercises the about box together with the windows it relabels, mostly through public controls
 * and handlers. A test that needs languages puts their files into the program folder before it
 * first asks for the box, because the language menu is built once per load from the files found
 * then. It then picks an entry by its index and checks captions, fonts, lCurrentLCID and the
 * recorded messages. The last part collects the texts of all loaded windows that the built-in
 * table knows and follows them through a switch to German and back.
 */
#include "export/windows/frmAbout.h"
#include "export/windows/AutoInit.h"

#include "export/base/App.h"
#include "export/base/Prompt.h"
#include "export/testing/LanguageTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmSettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The helpers are static and keep nothing between calls. Each result is a snapshot of the box or
// of the message record, so it has to be taken again after a step that may change them.
class frmAboutTest : public LanguageTestFixture
{
protected:
    // A menu entry reduced to plain strings. The defaulted comparison lets a test compare a whole
    // menu as one vector, which checks the number and the order of the entries as well as their
    // contents.
    struct Entry
    {
        std::string caption;
        std::string tag;
        bool operator==(const Entry&) const = default;
    };

    static std::vector<Entry> menuEntries(const frmAbout& box)
    {
        std::vector<Entry> entries;
        // The tag is compared as the decimal text that the entry carries, which is why the
        // expected ids are strings such as "1031" and not numbers.
        for (const QAction* a : box.mnuLanguageList)
            entries.push_back({a->text().toStdString(), a->property("Tag").toString().toStdString()});
        return entries;
    }

    // Index of the menu entry with that caption, -1 when there is none.
    static int entryIndex(const frmAbout& box, const std::string& caption)
    {
        // The first match wins when two entries share a caption. The tests pass the result
        // straight to mnuLanguageList_Click, so the caption asked for must belong to a file that
        // was there when the box was loaded.
        for (size_t i = 0; i < box.mnuLanguageList.size(); ++i)
            if (box.mnuLanguageList[i]->text().toStdString() == caption)
                return static_cast<int>(i);
        return -1;
    }

    static std::vector<std::string> shownTexts()
    {
        // The texts keep the order in which the messages were shown, so a comparison also proves
        // which step reported first.
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }
};

// The three numbers go in without blanks; the expected text includes the leading blank that the
// function adds.
struct VersionCase
{
    int major, minor, revision;
    const char* text;
};

TEST_F(frmAboutTest, VersionText)
{
    // The third case shows that two-digit numbers stay whole and that a revision of 0 is still
    // written: 10, 12, 0 gives " 10.12 Build 0".
    const VersionCase cases[] = {
        {7, 0, 128, " 7.0 Build 128"},
        {4, 2, 17, " 4.2 Build 17"},
        {10, 12, 0, " 10.12 Build 0"},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(AboutVersionText(c.major, c.minor, c.revision), c.text);
}

// No language file is placed here, so the load has to fall back to its single placeholder entry,
// tagged 1033.
TEST_F(frmAboutTest, LoadSetsCaptionsVersionAndAMenuWithoutLanguages)
{
    frmAbout& box = forms::frmAbout();
    // The actual texts are read while this table is being built, so it must stand after the load;
    // the loop below only compares.
    const struct
    {
        QString actual;
        const char* expected;
    } captions[] = {
        {box.windowTitle(), "VELKAR  Export"},
        {box.cmdOK->text(), "OK"},
        {box.lblAddress1->text(), "Zorva Systems, Tools Group"},
        {box.lblAddress2->text(), "Product support: see the tools web site."},
        {box.lblChangeLanguage->text(), "Change Language"},
        {box.lblLegal2->text(), "Unauthorized copying or distribution of this program is prohibited."},
        {box.lblLegal1->text(), "This program is protected by copyright law."},
        {box.lblCopyright->text(), "Copyright (C) Zorva Systems. All rights reserved."},
        {box.lblVersionTitle->text(), "Version:"},
        {box.mnuSelectLanguage->title(), "Select Language"},
        {box.lblVersion->text(), " 4.2 Build 17"},
    };
    for (const auto& c : captions)
        EXPECT_EQ(c.actual.toStdString(), c.expected);
    EXPECT_EQ(lCurrentLCID, 1033);
    // The parentheses around the expected vector are needed: without them the preprocessor would
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(menuEntries(box), (std::vector<Entry>{{"no languages loaded", "1033"}}));
    EXPECT_TRUE(prompt::shown().empty());

    // Triggering the action instead of calling the handler also covers the connection between the
    // entry and its handler. With no file to load, the id and the English captions must stay as
    // they are.
    box.mnuLanguageList[0]->trigger();
    EXPECT_EQ(lCurrentLCID, 1033);
    EXPECT_EQ(forms::frmMain().cmdExit->text().toStdString(), "Exit");
}

// One entry per file in name order, by the language's name; an unknown code stands for
// English, and so does a code spelt in lower case.
TEST_F(frmAboutTest, TheMenuListsEveryLanguageFile)
{
    copyShippedLanguage("DEU");
    copyShippedLanguage("FRA");
    // The content "x" is no language table, yet both files are expected in the menu, so the list
    // goes by file names and does not depend on readable contents. XYZ and ita both end up as
    // 1033, which gives the two equal entries at the end.
    writeProgramFile("VELKARExport_XYZ.lng", "x");
    writeProgramFile("VELKARExport_ita.lng", "x");
    const frmAbout& box = forms::frmAbout();
    EXPECT_EQ(menuEntries(box), (std::vector<Entry>{{"German (Germany)", "1031"},
                                                    {"French (France)", "1036"},
                                                    {"English (United States)", "1033"},
                                                    {"English (United States)", "1033"}}));
}

// A pick relabels the main window and the about box, re-fonts every loaded window, and
// leaves the captions of windows without a relabelling operation alone.
TEST_F(frmAboutTest, PickingALanguageRelabelsTheOpenWindows)
{
    copyShippedLanguage("DEU");
    copyShippedLanguage("FRA");
    // The main and settings windows are asked for before the pick because a pick reaches only
    // windows that are loaded at that moment.
    frmMain& w = forms::frmMain();
    frmSettings& settings = forms::frmSettings();
    // Kept from before the pick, to prove that the settings window's title is left alone. The
    // table below points into this string, so it must outlive the table.
    const std::string settingsTitle = settings.windowTitle().toStdString();
    frmAbout& box = forms::frmAbout();

    box.mnuLanguageList_Click(entryIndex(box, "German (Germany)"));
    EXPECT_EQ(lCurrentLCID, 1031);
    // Built after the pick, since each actual text is read here. The window title and the version
    // text are the same in both languages and guard against being lost in the relabelling.
    const struct
    {
        QString actual;
        const char* expected;
    } german[] = {
        {w.windowTitle(), "VELKAR  Export"},
        {w.cmdExit->text(), "Beenden"},
        {w.cmdBrowseForDB->text(), "Suchen"},
        {w.frmOptions->title(), "Optionen"},
        {w.chkIncludeSubscriberGreetings->text(), "Mit Begrüßungen"},
        {w.lblTotal->text(), "Gesamt:"},
        {w.Help->text(), "Hilfe"},
        {w.mnuCheckForUpdatedVersion->text(), "Nach neuer Version suchen"},
        {w.cmdExport->text(), "Daten exportieren"},
        {box.lblChangeLanguage->text(), "Sprache ändern"},
        {box.mnuSelectLanguage->title(), "Sprache auswählen"},
        {box.lblCopyright->text(), "Copyright (C) Zorva Systems. Alle Rechte vorbehalten."},
        {box.lblVersion->text(), " 4.2 Build 17"},
        {settings.windowTitle(), settingsTitle.c_str()},
    };
    for (const auto& c : german)
        EXPECT_EQ(c.actual.toStdString(), c.expected);
    // The settings window has no relabelling operation, so this property is the sign that the font
    // step still reached it.
    EXPECT_EQ(settings.cmdSave->property("Charset").toInt(), 1);
    // The menu was built at the load and stays.
    EXPECT_EQ(menuEntries(box).size(), 2u);
    saveScreenshot(w, "frmMain_DEU");
    saveScreenshot(box, "frmAbout_DEU");
    // Both windows are hidden but remain loaded, so the French pick must still relabel them.
    box.hide();
    w.hide();

    box.mnuLanguageList_Click(entryIndex(box, "French (France)"));
    EXPECT_EQ(lCurrentLCID, 1036);
    EXPECT_EQ(w.cmdExit->text().toStdString(), "Quitter");
    EXPECT_EQ(box.lblChangeLanguage->text().toStdString(), "Changer de langue");
    EXPECT_TRUE(prompt::shown().empty());
    saveScreenshot(w, "frmMain_FRA");
    w.hide();
}

// Picking a language whose file turned out damaged reports it and changes nothing.
TEST_F(frmAboutTest, PickingADamagedLanguageChangesNothing)
{
    copyShippedLanguage("FRA");
    // The German file is whole while the box loads and is replaced by a truncated one later, so
    // that the damage is met at the pick and not at the load.
    writeProgramFile("VELKARExport_DEU.lng", FormatLanguageFile({1031, {{1001, "Beenden"}}}));
    frmAbout& box = forms::frmAbout();
    // French is made current first, so that keeping the earlier language can be told apart from
    // falling back to English.
    box.mnuLanguageList_Click(entryIndex(box, "French (France)"));
    ASSERT_EQ(forms::frmMain().cmdExit->text().toStdString(), "Quitter");

    // Cut short after the menu was built.
    writeProgramFile("VELKARExport_DEU.lng", "VELKAR language 1\t1031\n1001\tBeen");
    // The German entry is still in the menu, which is not rebuilt, but its file is read again now.
    box.mnuLanguageList_Click(entryIndex(box, "German (Germany)"));
    // ASSERT stops the test here when no message was recorded, before the next line reads element
    // 0.
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "Error in InitalizeLanguages: The language file " + programFolder +
                                           "/VELKARExport_DEU.lng is damaged: the end line is missing, so the file "
                                           "is truncated");
    // The failed pick must leave 1036 and not the entry's 1031; otherwise the current id would no
    // longer match the captions, which stay French.
    EXPECT_EQ(lCurrentLCID, 1036);
    EXPECT_EQ(forms::frmMain().cmdExit->text().toStdString(), "Quitter");
    EXPECT_EQ(box.cmdOK->text().toStdString(), "OK");
    EXPECT_EQ(box.lblChangeLanguage->text().toStdString(), "Changer de langue");
}

// Japanese: the fonts of every control change; back in English they return.
TEST_F(frmAboutTest, PickingAnEastAsianLanguageChangesTheFonts)
{
    writeLanguageFile("JPN", 1041, {{1001, "\u7D42\u4E86"}});
    frmAbout& box = forms::frmAbout();
    // Index 0 is Japanese because its file is the only one written.
    box.mnuLanguageList_Click(0);
    frmMain& w = forms::frmMain();
    const QString gothic = QString::fromUtf8("\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
    EXPECT_EQ(w.cmdExit->text(), QString::fromUtf8("\u7D42\u4E86"));
    // The casts give the list elements one common type; a braced list of different widget pointer
    // types would not compile in this loop.
    for (QWidget* control : {static_cast<QWidget*>(w.cmdExit), static_cast<QWidget*>(w.frmOptions),
                             static_cast<QWidget*>(box.cmdOK), static_cast<QWidget*>(box.lblVersion)}) {
        EXPECT_EQ(control->font().family(), gothic) << control->objectName().toStdString();
        EXPECT_EQ(control->property("Charset").toInt(), 128);
    }
    // With no English entry in this menu to pick, the test sets the id itself and runs only the
    // font step over the loaded windows. The captions are not reset by this.
    lCurrentLCID = 1033;
    for (QWidget* form : LoadedForms())
        SetFormFontsForLanguage(*form);
    // The expected font is the one the application gives this kind of control by default.
    EXPECT_EQ(w.cmdExit->font().family(), QApplication::font(w.cmdExit).family());
    EXPECT_EQ(w.cmdExit->property("Charset").toInt(), 1);
}

// OK hides the box; the next About shows the same box with the menu of its load. The
// close box unloads it; the next About loads it anew.
TEST_F(frmAboutTest, OkHidesAndTheCloseBoxUnloads)
{
    frmMain& w = forms::frmMain();
    // The timer must be queued before the command, because the box is modal and the command
    // returns only when it closes. The click then runs inside the box's own event loop. The lambda
    // asks for the box when it fires, instead of holding a reference.
    QTimer::singleShot(0, [] { forms::frmAbout().cmdOK->click(); });
    w.About->trigger();
    ASSERT_TRUE(forms::frmAboutLoaded());
    frmAbout* first = &forms::frmAbout();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(menuEntries(*first).size(), 1u);

    // This file arrives after the load, so the second showing must still list only the placeholder
    // entry. It appears once the box has been unloaded and loaded anew.
    copyShippedLanguage("DEU");
    QTimer::singleShot(0, [] { forms::frmAbout().cmdOK->click(); });
    w.About_Click();
    EXPECT_EQ(&forms::frmAbout(), first);
    EXPECT_EQ(menuEntries(*first), (std::vector<Entry>{{"no languages loaded", "1033"}}));

    QTimer::singleShot(0, [] { forms::frmAbout().close(); });
    w.About_Click();
    EXPECT_FALSE(forms::frmAboutLoaded());
    const std::vector<QWidget*> loaded = LoadedForms();
    // The old pointer serves only as a value to search for here; it is not dereferenced after the
    // unloading.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), first), 0);
    // Carries out deletions queued with deleteLater, so that they are done before the next box is
    // loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const frmAbout& second = forms::frmAbout();
    EXPECT_EQ(menuEntries(second), (std::vector<Entry>{{"German (Germany)", "1031"}}));
}

TEST_F(frmAboutTest, ClickingChangeLanguageOpensTheMenu)
{
    frmAbout& box = forms::frmAbout();
    box.show();
    QApplication::processEvents();
    // QLabel has no clicked signal, so the test sends a real mouse click. The menu has to open
    // without waiting for a choice, or the check on the next line would not be reached while it is
    // open.
    QTest::mouseClick(box.lblChangeLanguage, Qt::LeftButton);
    EXPECT_TRUE(box.mnuSelectLanguage->isVisible());
    box.mnuSelectLanguage->hide();
    box.hide();
}

// The relabelling operations are found by the window's name; other windows have none.
TEST_F(frmAboutTest, OnlyTheMainWindowAndTheAboutBoxRelabel)
{
    frmAbout& box = forms::frmAbout();
    EXPECT_TRUE(CallAutoInit(forms::frmMain()));
    EXPECT_TRUE(CallAutoInit(box));
    EXPECT_FALSE(CallAutoInit(forms::frmSettings()));
    QWidget stray;
    stray.setObjectName("frmMain"); // a name alone is not enough
    EXPECT_FALSE(CallAutoInit(stray));
    // A count of exactly 1 also rules out a window listed twice, which a pick would then handle
    // twice.
    const std::vector<QWidget*> loaded = LoadedForms();
    for (QWidget* form : {static_cast<QWidget*>(&forms::frmMain()), static_cast<QWidget*>(&box),
                          static_cast<QWidget*>(&forms::frmSettings())})
        EXPECT_EQ(std::count(loaded.begin(), loaded.end(), form), 1);
    // The pop-up menu is a widget too, but it must not be taken for a loaded form.
    EXPECT_EQ(std::count(loaded.begin(), loaded.end(), box.mnuSelectLanguage), 0);
}

// A load whose language list cannot be made reports each failing step and goes on.
TEST_F(frmAboutTest, LoadFailuresAreShownAndTheLoadGoesOn)
{
    // The path points to a missing folder only while the box loads and is put back before the
    // checks.
    App::overridePathForTesting(programFolder + "/missing");
    const frmAbout& box = forms::frmAbout();
    App::overridePathForTesting(programFolder);
    // The second message follows from the first: the language list was not made, so the menu step
    // finds no element to read.
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"Error in InitalizeLanguages: Path not found",
                                                      "Error in FormLoad routine:Subscript out of range"}));
    EXPECT_EQ(box.lblVersion->text().toStdString(), " 4.2 Build 17");
    EXPECT_EQ(logBoxText(), "");
}

// A text a loaded window shows that the built-in table holds: where it is, how to read
// it now, its built-in id and its English text as the window had it.
struct TableText
{
    std::string where;
    std::function<QString()> read;
    int32_t id;
    QString english;
};

// Removes each ampersand, so "E&xit" becomes "Exit". The text is taken by value because remove
// changes it in place.
QString withoutAccessKeys(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// Every text of the loaded windows (titles, captions, menus and their entries) that
// equals a text of the built-in table, access keys aside.
std::vector<TableText> tableTexts()
{
    std::map<QString, int32_t> ids;
    // When two ids share an English text, emplace keeps the id met first.
    for (const int32_t id : builtInResIds())
        ids.emplace(QString::fromStdString(*builtInResString(id)), id);
    std::vector<TableText> found;
    const auto consider = [&](const std::string& where, std::function<QString()> read) {
        // The text is read once for the lookup and stored with its access keys, because the way
        // back to English is compared exactly.
        const QString english = read();
        const auto id = ids.find(withoutAccessKeys(english));
        if (id != ids.end())
            found.push_back({where, std::move(read), id->second, english});
    };
    for (QWidget* form : LoadedForms()) {
        const std::string name = form->objectName().toStdString();
        consider(name, [form] { return form->windowTitle(); });
        // The search goes through nested children too. QAbstractButton covers push buttons and
        // check boxes alike.
        for (QWidget* w : form->findChildren<QWidget*>()) {
            const std::string where = name + "." + w->objectName().toStdString();
            if (auto* button = qobject_cast<QAbstractButton*>(w))
                consider(where, [button] { return button->text(); });
            else if (auto* label = qobject_cast<QLabel*>(w))
                consider(where, [label] { return label->text(); });
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                consider(where, [group] { return group->title(); });
            else if (auto* menu = qobject_cast<QMenu*>(w))
                consider(where, [menu] { return menu->title(); });
        }
        for (QAction* a : form->findChildren<QAction*>()) {
            // An action that opens a submenu is skipped because the menu's title was already taken
            // above.
            if (!a->isSeparator() && a->menu() == nullptr)
                consider(name + "." + a->objectName().toStdString(), [a] { return a->text(); });
        }
    }
    return found;
}

// A switch to German shows every text of the table in German, in every loaded window;
// the shipped English file switches back to the texts the windows started with.
TEST_F(frmAboutTest, ALanguageSwitchChangesEveryTextOfTheTableAndBack)
{
    // The English file is needed as well: without it the menu would have no entry for the way
    // back.
    for (const char* code : {"DEU", "ENU", "FRA"})
        copyShippedLanguage(code);
    // The expected German texts come from the shipped file itself, so the test needs no list of
    // its own.
    const LanguageTable german =
        ReadLanguageFile(std::string(VELKAR_SOURCE_DIR) + "/export/services/languages/VELKARExport_DEU.lng");
    // These two calls only load the windows, which must happen before the texts are collected.
    forms::frmMain();
    forms::frmSettings();
    frmAbout& box = forms::frmAbout();
    const std::vector<TableText> texts = tableTexts();
    // Without this check an empty collection would let both loops pass without comparing anything.
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(menuEntries(box),
              (std::vector<Entry>{
                  {"German (Germany)", "1031"}, {"English (United States)", "1033"}, {"French (France)", "1036"}}));

    box.mnuLanguageList_Click(entryIndex(box, "German (Germany)"));
    // A table id without a German text makes at() throw, which fails the test.
    for (const TableText& t : texts)
        EXPECT_EQ(withoutAccessKeys(t.read()).toStdString(), german.texts.at(t.id)) << t.where << " (" << t.id << ")";
    saveScreenshot(forms::frmMain(), "frmMain_DEU_every_text");
    forms::frmMain().hide();

    box.mnuLanguageList_Click(entryIndex(box, "English (United States)"));
    EXPECT_EQ(lCurrentLCID, 1033);
    // Here access keys count, unlike in the German comparison.
    for (const TableText& t : texts)
        EXPECT_EQ(t.read().toStdString(), t.english.toStdString()) << t.where << " (" << t.id << ")";
    EXPECT_TRUE(prompt::shown().empty());
}

// Holds no expectation of its own. The language files are copied but none is picked, so the
// windows are pictured in the starting language.
TEST_F(frmAboutTest, Screenshots)
{
    frmMain& w = forms::frmMain();
    saveScreenshot(w, "frmMain");
    w.hide();
    copyShippedLanguage("DEU");
    copyShippedLanguage("FRA");
    frmAbout& box = forms::frmAbout();
    saveScreenshot(box, "frmAbout");
    box.hide();
}

} // namespace
