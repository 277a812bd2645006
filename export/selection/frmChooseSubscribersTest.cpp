// The subscriber chooser, driven through its controls' object names on the offscreen
// platform: its modes, the fills, the CSV import with bad lines, the filter file written
// by "&Apply" and read back, Cancel and the close box, a server without a view, and the
// main window's "&Choose".

#include "export/selection/frmChooseSubscribers.h"

#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/messages/SubscriberFilterFile.h"
#include "export/selection/ChooserNumbers.h"
#include "export/selection/frmProgress.h"
#include "export/testing/ChooserTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

namespace {

using chooser::ChooserWindow;
using Strings = std::vector<std::string>;

// The tests share the fixture's subscribers, among them {S1} ann with extension 100, {S2} bob,
// {S3} o'brien with an empty extension, {S4} carl with 500, {S7} dan, {S8} "smith, j" with 700 and
// {S9} with an accented letter in the alias. One more has a class of service that does not exist,
// so loading all subscribers also leaves a box to be taken.
class frmChooseSubscribersTest : public ChooserTestFixture
{
protected:
    static void click(QWidget& w, const char* name) { child<QPushButton>(w, name)->click(); }
    static Strings filterIds()
    {
        Strings ids;
        for (const auto& line : messages::ReadSubscriberFilterFile(strSubscriberFilterFile))
            ids.push_back(line.SubscriberObjectID.value_or("<none>"));
        return ids;
    }
};

TEST_F(frmChooseSubscribersTest, ModesShowTheirInputs)
{
    frmChooseSubscribers w;
    EXPECT_EQ(w.windowTitle(), "VELKAR Export for Olvane");
    auto* modes = child<QComboBox>(w, "cmbSubscriberSelectType");
    const struct
    {
        // The mode number is checked apart from the row, because the two part ways after the
        // second entry: row 2 is mode 6 and row 6 is mode 12.
        int mode;
        const char* text;
        std::vector<const char*> shown;
    } cases[] = {
        {1, "All Subscribers", {}},
        {2,
         "Subscribers with extension numbers from:",
         {"txtSubscriberExtensionRangeLow", "lblExtensionRangeTo", "txtSubscriberExtensionRangeHigh"}},
        {6, "Subscribers referenced in this CSV file:", {"txtCSVPath", "cmdBrowseForCSV"}},
        {7, "Subscribers associated with this class of service: ", {"ComSubscribersCOS"}},
        {10,
         "Select subscribers with sub string in their display name",
         {"txtDisplayNameSubString", "lblSubStringLabel"}},
        {11, "Select subscribers with sub string in their COS name", {"txtDisplayNameSubString", "lblSubStringLabel"}},
        {12, "Show subscriber in existing mailbox filter", {}},
    };
    ASSERT_EQ(modes->count(), 7);
    // All the inputs are tried in each mode, so one left over from the previous mode is caught as
    // well as one that is missing.
    const char* inputs[] = {"txtSubscriberExtensionRangeLow",
                            "lblExtensionRangeTo",
                            "txtSubscriberExtensionRangeHigh",
                            "txtCSVPath",
                            "cmdBrowseForCSV",
                            "ComSubscribersCOS",
                            "txtDisplayNameSubString",
                            "lblSubStringLabel"};
    // isVisible is false for a child of a window that is not shown, so the window must be up
    // before the loop.
    w.show();
    for (int i = 0; i < 7; ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(modes->itemText(i).toStdString(), c.text);
        modes->setCurrentIndex(i);
        EXPECT_EQ(w.ModeNumber(), c.mode);
        for (const char* name : inputs) {
            // The names are compared as strings, since equal literals need not share an address.
            const bool expected = std::find_if(c.shown.begin(), c.shown.end(),
                                               [&](const char* s) { return std::string(s) == name; }) != c.shown.end();
            EXPECT_EQ(child<QWidget>(w, name)->isVisible(), expected) << c.mode << " " << name;
        }
        saveScreenshot(w, "frmChooseSubscribers_input_mode" + std::to_string(c.mode));
    }
    EXPECT_EQ(w.ComSubscribersCOS->count(), 2);
    EXPECT_EQ(w.ComSubscribersCOS->itemData(1).toString(), "{COS-2}");
    EXPECT_EQ(child<QLineEdit>(w, "txtUsersInGrid")->text(), "0");
}

TEST_F(frmChooseSubscribersTest, EachFillReplacesTheGridByItsMode)
{
    const std::string noCos = "Unable to find single COS instance by ObjectID={COS-GONE} in AddUsersToGrid routine";
    // Bounds 100 to 100 find two subscribers because the extensions are compared as numbers, and
    // the blanks around " 0 " do no harm. A low bound of -1 gets the out-of-order message although
    // it is below 99. For sub strings, " ; ;" is accepted and finds nothing, while an empty box is
    // refused with a message. The name of the class of service brings in arch, whom the modes
    // limited to types 1 and 3 leave out.
    const std::vector<FillCase> cases = {
        {"all", 1, withRange("", ""), {"ann", "bob", "o'brien", "carl", "dan", "smith, j", "jos\xC3\xA9"}, {noCos}},
        {"equal bounds compare numbers", 2, withRange("100", "100"), {"ann", "bob"}, {}},
        {"bound 0 takes empty and missing extensions", 2, withRange("0", " 0 "), {"o'brien", "dan"}, {}},
        {"bounds out of order", 2, withRange("100", "99"), {}, {chooser::kRangeOutOfOrder}},
        {"a negative bound", 2, withRange("-1", "99"), {}, {chooser::kRangeOutOfOrder}},
        {"letters", 2, withRange("abc", "99"), {}, {chooser::kRangeNotNumbers}},
        {"a class of service", 7, withCos("Managers"), {"o'brien", "carl"}, {}},
        {"display-name pieces, one blank", 10, withSubString("ann; ;SMITH"), {"ann", "bob", "smith, j"}, {}},
        {"pieces that are all blank", 10, withSubString(" ; ;"), {}, {}},
        {"no piece at all",
         10,
         withSubString(""),
         {},
         {"You must enter a sub string or multiple sub strings seperated with ';'"}},
        {"class-of-service name takes every type",
         11,
         withSubString("staff"),
         {"ann", "bob", "arch", "dan", "smith, j", "jos\xC3\xA9"},
         {}},
    };
    frmChooseSubscribers w;
    checkFills(w, cases, "txtUsersInGrid", "frmChooseSubscribers");
}

TEST_F(frmChooseSubscribersTest, ARowHoldsTheSubscribersTextsTickedAndTheTickFollowsClicks)
{
    frmChooseSubscribers w;
    fill(w, 10, withSubString("carl"));
    ASSERT_EQ(w.myGrid->rowCount(), 1);
    const std::pair<const char*, const char*> cells[] = {
        {"Alias", "carl"},    {"DisplayName", "Carl Jones"}, {"FirstName", "Carl"},         {"LastName", "Jones"},
        {"Extension", "500"}, {"COS", "Managers"},           {"HandlerObjectID", "{CH-4}"}, {"ObjectID", "{S4}"},
    };
    for (const auto& [key, text] : cells)
        EXPECT_EQ(w.myGrid->Text(0, key), text) << key;
    EXPECT_TRUE(w.myGrid->isColumnHidden(w.myGrid->ColIndex("objectid"))) << "keys match without case";
    EXPECT_TRUE(w.myGrid->Ticked(0));
    // The signal is emitted directly in place of a mouse click. It names a text column, which
    // shows that the tick changes without the click landing on the tick itself.
    emit w.myGrid->cellClicked(0, w.myGrid->ColIndex("Alias"));
    EXPECT_FALSE(w.myGrid->Ticked(0));
    click(w, "cmdSelectAll");
    EXPECT_TRUE(w.myGrid->Ticked(0));
    click(w, "cmdUnselectAll");
    EXPECT_FALSE(w.myGrid->Ticked(0));
    const QTableWidgetItem* text = w.myGrid->item(0, w.myGrid->ColIndex("Alias"));
    EXPECT_FALSE(text->flags() & Qt::ItemIsEditable);
}

// Every text of the grid stands whole on one line: a column widens to its longest text,
// and never narrows below its design width.
TEST_F(frmChooseSubscribersTest, EveryColumnShowsItsLongestTextWholeOnOneLine)
{
    // The longest name of the demo server's classes of service.
    runOnServerDatabase("UPDATE vw_COS SET TextName = 'Default Administrator' WHERE COSObjectID = '{COS-2}'");
    frmChooseSubscribers w;
    w.show();
    const int cos = w.myGrid->ColIndex("COS");
    // The width is taken before the fill, because filling is what widens the column; read
    // afterwards, it could not serve as the measure for the comparison below.
    const int designWidth = w.myGrid->columnWidth(cos);
    fill(w, 1);
    // Drops the box about the missing class of service, which loading all subscribers brings up
    // and which is not the subject here.
    takeShown();
    EXPECT_FALSE(w.myGrid->wordWrap());
    for (int column = 2; column < w.myGrid->columnCount(); ++column) {
        // Qt gives a hidden column the width 0, so the hidden id columns would fail the comparison
        // with their texts.
        if (w.myGrid->isColumnHidden(column))
            continue;
        const std::string header = w.myGrid->horizontalHeaderItem(column)->text().toStdString();
        for (int row = 0; row < w.myGrid->rowCount(); ++row) {
            const QModelIndex cell = w.myGrid->model()->index(row, column);
            // The hint is the room the cell's delegate asks for. Word wrap was found to be off
            // above, so it is the width of the text on a single line.
            EXPECT_GE(w.myGrid->columnWidth(column), w.myGrid->sizeHintForIndex(cell).width())
                << header << ": " << cell.data().toString().toStdString();
        }
    }
    EXPECT_GT(w.myGrid->columnWidth(cos), designWidth) << "the long class of service widened its column";
    // The column's left edge plus its width must not pass the right edge of the viewport,
    // otherwise part of it would need scrolling.
    EXPECT_LE(w.myGrid->columnViewportPosition(cos) + w.myGrid->columnWidth(cos), w.myGrid->viewport()->width())
        << "at the window's default size the whole column is in view";
    EXPECT_GE(w.myGrid->columnWidth(w.myGrid->ColIndex("Extension")), 68) << "a short column keeps its design width";
    saveScreenshot(w, "frmChooseSubscribers_long_COS");
}

TEST_F(frmChooseSubscribersTest, TheProgressWindowCountsTheRowsOfModeOne)
{
    frmChooseSubscribers w;
    w.show();
    fill(w, 1);
    frmProgress& progress = forms::frmProgress();
    EXPECT_FALSE(progress.isVisible()) << "hidden at the end of the fill";
    EXPECT_EQ(progress.frameMainTitle->title(), "Loading subscriber data...");
    // The total is the 8 rows the query gave and the count is the 7 that were added, so the two
    // differ by the subscriber whose class of service is missing. The labels keep their last
    // values after the window is hidden, which is why they can be read here.
    EXPECT_EQ(progress.labelTotal->text(), " 8");
    EXPECT_EQ(progress.lblCount->text(), "7") << "the subscriber without its class of service is not added";
    EXPECT_EQ(progress.labelOf->text(), "of ");
    saveScreenshot(progress, "frmProgress");
    progress.hide();
}

TEST_F(frmChooseSubscribersTest, CsvImportFindsByExtensionThenAliasAndReportsWhatItCouldNot)
{
    const std::string summaryNone = "Import complete.  0 lines read in from text file,  0 users added to grid.";
    const struct
    {
        const char* name;
        std::string bytes; // nullptr-like: "-" for no file
        Strings aliases;
        // The boxes in the order they appear. A file that cannot be used gives its error first and
        // then still the summary, with zero lines and zero users.
        Strings shown;
    } cases[] = {
        {"columns in capitals and the other order; an alternate extension; a number no one has",
         "Name, EXTENSION ,ALIAS\r\nx,150,\r\nx,999,o'brien\r\nx, 100 ,zzz\r\n",
         {"carl", "o'brien", "ann"},
         {"Import complete.  3 lines read in from text file,  3 users added to grid."}},
        {"quotes, blanks, the same subscriber twice and a blank line",
         "alias\r\n\"ann\"\r\n ann\r\nann\r\nANN\r\n\r\nsmith, j\r\n",
         {"ann", "ann"},
         {"Import complete.  6 lines read in from text file,  2 users added to grid.",
          "These lines of the CSV file name nothing that could be added to the grid:\nline 2: \"ann\"\nline 3:  ann\n"
          "line 7: smith, j"}},
        {"short lines and a number too long",
         "Extension,alias\r\n100\r\nabc\r\n99999999999999999999999,carl\r\n",
         {"ann", "carl"},
         {"Import complete.  3 lines read in from text file,  2 users added to grid.",
          "These lines of the CSV file name nothing that could be added to the grid:\nline 3: abc"}},
        {"ANSI bytes",
         "alias\r\njos\xE9\r\n",
         {"jos\xC3\xA9"},
         {"Import complete.  1 lines read in from text file,  1 users added to grid."}},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF"
         "alias\r\njos\xC3\xA9\r\n",
         {"jos\xC3\xA9"},
         {"Import complete.  1 lines read in from text file,  1 users added to grid."}},
        {"a header that names neither column",
         "name,phone\r\nann,100\r\n",
         {},
         {"Error - CSV File is not formatted correctly.  Review the help file for details on format constraints.",
          summaryNone}},
        {"no file", "-", {}, {"Error - Could not open CSV file", summaryNone}},
    };
    // One window serves all the files, so each case also shows that an import starts from an empty
    // grid.
    frmChooseSubscribers w;
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = c.bytes == "-" ? programFolder + "/missing.csv"
                                                : writeProgramFile("import" + std::to_string(++n) + ".csv", c.bytes);
        fill(w, 6, withCsv(path));
        EXPECT_EQ(column(w, "Alias"), c.aliases) << c.name;
        EXPECT_EQ(takeShown(), c.shown) << c.name;
    }
}

TEST_F(frmChooseSubscribersTest, BrowseTakesANameLongerThanThreeCharacters)
{
    frmChooseSubscribers w;
    auto* path = child<QLineEdit>(w, "txtCSVPath");
    path->setText("/earlier.csv");
    // The answers build on each other in the same text box. The first replaces the earlier path;
    // "/ab" has just three characters and a cancelled dialog gives no name, so after both the box
    // still holds the first answer.
    for (const auto& [answer, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"/tmp/users.csv", "/tmp/users.csv"}, {"/ab", "/tmp/users.csv"}, {std::nullopt, "/tmp/users.csv"}}) {
        prompt::scriptTexts({answer});
        click(w, "cmdBrowseForCSV");
        EXPECT_EQ(path->text().toStdString(), expected);
    }
    EXPECT_EQ(prompt::shown().back().kind, "GetOpenFileName");
    EXPECT_EQ(prompt::shown().back().text, "Select CSV File");
}

TEST_F(frmChooseSubscribersTest, ApplyWritesTheTickedRowsAndModeTwelveReadsThemBack)
{
    // Deletes itself on closing, so it is made on the heap. Qt carries out the deletion later from
    // the event loop, which leaves w usable for the checks after the click.
    auto* w = new frmChooseSubscribers();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    fill(*w, 1);
    takeShown();
    w->myGrid->SetTicked(1, false); // bob
    saveScreenshot(*w, "frmChooseSubscribers");
    click(*w, "cmdExit");
    EXPECT_TRUE(w->Unloaded());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(takeShown().empty());
    // The extension of o'brien is empty but its comma is still written, which keeps the id in the
    // third field. The accented letter goes out as the single byte E9, although the grid holds it
    // as UTF-8.
    EXPECT_EQ(CoreTestFixture::readFile(strSubscriberFilterFile),
              "ALIAS, EXTENSION, SUBSCRIBEROBJECTID\r\nann, 100, {S1}\r\no'brien, , {S3}\r\ncarl, 500, {S4}\r\n"
              "dan, , {S7}\r\nsmith; j, 700, {S8}\r\njos\xE9, 900, {S9}\r\n");
    // The alias with a comma is written so that the message step finds its id in the third field.
    EXPECT_EQ(filterIds(), (Strings{"{S1}", "{S3}", "{S4}", "{S7}", "{S8}", "{S9}"}));

    // Lines added by hand: a subscriber deleted since, a short line, an alias whose comma
    // shifts the id, and the same subscriber again.
    runOnServerDatabase("DELETE FROM vw_Subscriber WHERE SubscriberObjectID='{S7}'");
    std::ofstream(strSubscriberFilterFile, std::ios::binary | std::ios::app)
        << "gone, 1, {S7}\r\nshort, {S2}\r\nx, y, 2, {S2}\r\nann again, 100, {s1}\r\n";
    frmChooseSubscribers again;
    fill(again, 12);
    // A subscriber named twice stands in two rows, with the id as the server holds it.
    EXPECT_EQ(column(again, "ObjectID"), (Strings{"{S1}", "{S3}", "{S4}", "{S8}", "{S9}", "{S1}"}));
    EXPECT_EQ(again.myGrid->TickedRows().size(), 6u);
    EXPECT_EQ(takeShown(), (Strings{" 10 lines read from filter file,  6 users added to grid",
                                    "These lines of the filter file name nothing that could be added to the grid:\n"
                                    "line 5: dan, , {S7}\nline 8: gone, 1, {S7}\nline 9: short, {S2}\n"
                                    "line 10: x, y, 2, {S2}"}));
    // Both ticked, "&Apply" writes it twice.
    click(again, "cmdExit");
    EXPECT_EQ(filterIds(), (Strings{"{S1}", "{S3}", "{S4}", "{S8}", "{S9}", "{S1}"}));
}

TEST_F(frmChooseSubscribersTest, ApplyWithoutATickOrWhenTheFileCannotBeWrittenStaysOpen)
{
    writeProgramFile("SubscriberMessageBackupFilterTable.velkar.txt", "earlier");
    frmChooseSubscribers w;
    w.show();
    fill(w, 10, withSubString("carl"));
    click(w, "cmdUnselectAll");
    click(w, "cmdExit");
    EXPECT_EQ(takeShown(), Strings{"No subscribers selected for message backup."});
    EXPECT_FALSE(w.Unloaded());

    click(w, "cmdSelectAll");
    const std::string file = strSubscriberFilterFile;
    // The folder does not exist, so the write fails with error 76 before it can touch the earlier
    // file. The real path is put back below, because the last checks read through the same global.
    strSubscriberFilterFile = programFolder + "/no such folder/filter.txt";
    click(w, "cmdExit");
    EXPECT_EQ(takeShown(),
              Strings{"Error  76 (Path not found) in procedure cmdExit_Click of Form frmChooseSubscribers"});
    EXPECT_FALSE(w.Unloaded());
    EXPECT_TRUE(w.isVisible());
    strSubscriberFilterFile = file;
    EXPECT_EQ(CoreTestFixture::readFile(strSubscriberFilterFile), "earlier");
    for (const auto& entry : std::filesystem::directory_iterator(programFolder))
        EXPECT_EQ(entry.path().string().find(".XXXXXX"), std::string::npos) << "no temporary file left";
}

TEST_F(frmChooseSubscribersTest, CancelUnticksVoiceMessagesOnlyWithoutAFilterFileAndTheCloseBoxChangesNothing)
{
    QCheckBox* messages = forms::frmMain().chkIncludeSubscriberMessages;
    const struct
    {
        const char* name;
        bool fileExists;
        // The two ways out differ: the button may untick the option, while the close box leaves it
        // alone even when there is no file.
        const char* button; // nullptr: the close box
        bool stillTicked;
    } cases[] = {
        {"cancel without a file", false, "cmdCancel", false},
        {"cancel with a file", true, "cmdCancel", true},
        {"close box without a file", false, nullptr, true},
    };
    for (const auto& c : cases) {
        // Each case sets its own starting state. The file is removed first and the option ticked
        // again, because the main window outlives the loop and the first case leaves it unticked.
        std::filesystem::remove(strSubscriberFilterFile);
        if (c.fileExists)
            writeProgramFile("SubscriberMessageBackupFilterTable.velkar.txt", "kept");
        messages->setChecked(true);
        frmChooseSubscribers w;
        w.show();
        fill(w, 1);
        if (c.button)
            click(w, c.button);
        else
            w.close();
        EXPECT_TRUE(w.Unloaded()) << c.name;
        EXPECT_EQ(messages->isChecked(), c.stillTicked) << c.name;
        EXPECT_EQ(std::filesystem::exists(strSubscriberFilterFile), c.fileExists) << c.name;
        if (c.fileExists) {
            EXPECT_EQ(CoreTestFixture::readFile(strSubscriberFilterFile), "kept");
        }
    }
    messages->setChecked(false);
}

TEST_F(frmChooseSubscribersTest, AServerWithoutItsViewsIsReportedAndTheChooserStaysUsable)
{
    // The view goes before the window is built, because the constructor reads the classes of
    // service. The failure gives one box and an empty combo box, and the constructor still returns
    // a window that works.
    runOnServerDatabase("DROP TABLE vw_COS");
    frmChooseSubscribers w;
    Strings shown = takeShown();
    ASSERT_EQ(shown.size(), 1u);
    // rfind from position 0 tests for a prefix. Just the start and the end of the message are
    // pinned down, so the database's own wording in between may vary.
    EXPECT_EQ(shown[0].rfind("(error):-2147467259 (", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(") in procedure Form_Load of Form frmChooseSubscribers"), std::string::npos);
    EXPECT_EQ(w.ComSubscribersCOS->count(), 0);

    runOnServerDatabase("DROP TABLE vw_Subscriber");
    fill(w, 1);
    shown = takeShown();
    // A failed query is followed by the message for an empty result, so there are two boxes. The
    // assertion on the size stops the test before shown[1] could be read out of range.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("in procedure AddAllSubscribers of Form frmChooseSubscribers"), std::string::npos);
    EXPECT_EQ(shown[1], "No subscribers found in database!");
    EXPECT_EQ(w.myGrid->rowCount(), 0);
    EXPECT_FALSE(w.Unloaded());
}

TEST_F(frmChooseSubscribersTest, AServerWithoutAnyClassOfServiceEndsTheProgram)
{
    runOnServerDatabase("DELETE FROM vw_COS");
    // Ending the program arrives here as a ProcessExit exception out of the constructor, so no
    // window is left to close. This differs from the missing view above: a table that can be read
    // but is empty is fatal, a query that fails is not.
    EXPECT_THROW(frmChooseSubscribers w, ProcessExit);
    EXPECT_EQ(takeShown(), Strings{"No COS objects found in the backed up database!  Exiting..."});
}

TEST_F(frmChooseSubscribersTest, ChooseShowsTheOpenChooserAgainAndAFreshOneAfterItClosed)
{
    frmMain& main = forms::frmMain();
    main.onChooseSubscribers = ShowChooseSubscribers;
    main.chkIncludeSubscriberMessages->setChecked(true);
    main.optIncludeMessagesForSelectedSubscribers->setChecked(true);
    checkChooseButton<frmChooseSubscribers>(main.cmdChooseSubscribers, 7);
    // The main window is shared between tests, so the handler and the tick are taken back for the
    // next one.
    main.onChooseSubscribers = nullptr;
    main.chkIncludeSubscriberMessages->setChecked(false);
}

} // namespace
