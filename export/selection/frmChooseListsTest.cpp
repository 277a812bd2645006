// The list chooser, driven through its controls' object names on the offscreen platform:
// only lists synchronised with the directory in every mode, the CSV import, the list
// filter file written by "&Apply" and read back, a failing write, the close box, and the
// main window's "C&hoose".

#include "export/selection/frmChooseLists.h"

#include "export/base/Globals.h"
#include "export/membership/ListFilterFile.h"
#include "export/selection/ChooserNumbers.h"
#include "export/testing/ChooserTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <fstream>

namespace {

using Strings = std::vector<std::string>;

// The cases lean on the fixture's lists: {L1} sales, {L2} support with extension "0201", {L4}
// o'neil, {L5} blank with an empty extension and {L6} "a,b". The list nodir is the counterexample
// that no mode may offer.
class frmChooseListsTest : public ChooserTestFixture
{
protected:
    static void click(QWidget& w, const char* name) { child<QPushButton>(w, name)->click(); }
};

TEST_F(frmChooseListsTest, EachModeOffersOnlyListsSynchronisedWithTheDirectory)
{
    // In the range 200 to 201 the stored "0201" counts as 201. With both bounds 0, an empty
    // extension counts as 0 while a missing one has already been dropped by the query. The pieces
    // of a sub string match without regard to case, and the blank piece between two semicolons is
    // skipped instead of matching everything.
    const std::vector<FillCase> cases = {
        {"all", 1, withRange("", ""), {"sales", "support", "o'neil", "blank", "a,b"}, {}},
        {"a range compares numbers", 2, withRange("200", "201"), {"sales", "support"}, {}},
        {"bound 0 takes an empty extension, not a missing one", 2, withRange("0", "0"), {"blank"}, {}},
        {"bounds out of order", 2, withRange("201", "200"), {}, {chooser::kRangeOutOfOrder}},
        {"pieces of the display name", 10, withSubString("SALES; ;desk;directory"), {"sales", "support"}, {}},
        {"no piece",
         10,
         withSubString(""),
         {},
         {"You must enter a sub string or multiple sub strings seperated with ';'"}},
    };
    frmChooseLists w;
    w.show();
    EXPECT_EQ(child<QComboBox>(w, "cmbListSelectType")->count(), 5);
    EXPECT_EQ(w.findChild<QPushButton*>("cmdCancel"), nullptr);
    checkFills(w, cases, "txtListsInGrid", "frmChooseLists");
    // The last case leaves the grid empty, so it is filled again before rows 0 and 1 are read as
    // sales and support.
    fill(w, 1);
    EXPECT_EQ(w.myGrid->Text(0, "DisplayName"), "Sales Team") << "trimmed";
    EXPECT_EQ(w.myGrid->Text(1, "Extension"), "0201");
}

TEST_F(frmChooseListsTest, CsvImportMatchesTheExtensionsTextThenTheTrimmedAlias)
{
    const std::string path = writeProgramFile("lists.csv", "ALIAS,Extension\r\nx,0201\r\n sales ,201\r\n"
                                                           "nodir,202\r\no'neil,\r\n\"sales\",\r\nSALES,\r\n");
    frmChooseLists w;
    w.show();
    fill(w, 6, withCsv(path));
    // A list the file names twice stands in two rows.
    EXPECT_EQ(column(w, "Alias"), (Strings{"support", "sales", "o'neil", "sales"}));
    EXPECT_EQ(takeShown(), (Strings{"Import complete.  6 lines read in from text file,  4 lists added to grid.",
                                    "These lines of the CSV file name nothing that could be added to the grid:\n"
                                    "line 4: nodir,202\nline 6: \"sales\","}));
    // Both ticked, "&Apply" writes it twice.
    click(w, "cmdExit");
    EXPECT_EQ(CoreTestFixture::readFile(strDLFilterFile), "ALIAS, SYSTEMDLISTOBJECTID\r\nsupport, {L2}\r\n"
                                                          "sales, {L1}\r\no'neil, {L4}\r\nsales, {L1}\r\n");
}

TEST_F(frmChooseListsTest, ApplyWritesTheTickedListsAndModeTwelveReadsThemBack)
{
    // The window is on the heap because it deletes itself on closing. Qt defers that deletion to
    // the event loop, so w can still be asked whether it is unloaded after the click.
    auto* w = new frmChooseLists();
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    fill(*w, 1);
    w->myGrid->SetTicked(1, false); // support
    click(*w, "cmdExit");
    EXPECT_TRUE(w->Unloaded());
    EXPECT_EQ(CoreTestFixture::readFile(strDLFilterFile), "ALIAS, SYSTEMDLISTOBJECTID\r\nsales, {L1}\r\n"
                                                          "o'neil, {L4}\r\nblank, {L5}\r\na;b, {L6}\r\n");
    Strings ids;
    for (const std::string& line : ReadListFilterLines(strDLFilterFile))
        ids.push_back(ListFilterObjectID(line).value_or("<none>"));
    EXPECT_EQ(ids, (Strings{"{L1}", "{L4}", "{L5}", "{L6}"})) << "the comma of a,b does not shift its id";

    // The file now holds a header, four written lines and three appended ones, hence 7 lines read.
    // {L5} has just lost its DirectoryID and drops out although its line is well formed, which
    // shows that ids from the file are checked against the database again.
    runOnServerDatabase("UPDATE vw_DistributionList SET DirectoryID=NULL WHERE SystemDListObjectID='{L5}'");
    std::ofstream(strDLFilterFile, std::ios::binary | std::ios::app) << "one field\r\nx, y, {L2}\r\nnodir, {L3}\r\n";
    frmChooseLists again;
    fill(again, 12);
    EXPECT_EQ(column(again, "ObjectID"), (Strings{"{L1}", "{L4}", "{L6}"}));
    EXPECT_EQ(takeShown(), (Strings{" 7 lines read from filter file,  3 lists added to grid",
                                    "These lines of the filter file name nothing that could be added to the grid:\n"
                                    "line 4: blank, {L5}\nline 6: one field\nline 7: x, y, {L2}\n"
                                    "line 8: nodir, {L3}"}));
}

TEST_F(frmChooseListsTest, ApplyThatCannotWriteOrHasNoTickAndTheCloseBoxLeaveTheFileAsItWas)
{
    writeProgramFile("DistributionListMembershipFilterTable.velkar.txt", "earlier");
    frmChooseLists w;
    w.show();
    fill(w, 1);
    click(w, "cmdUnselectAll");
    click(w, "cmdExit");
    EXPECT_EQ(takeShown(), Strings{"No distribution lists selected for backup."});
    click(w, "cmdSelectAll");
    const std::string file = strDLFilterFile;
    // The global path is swapped just for this click and put back before the close box is tried,
    // so the last check reads the original file and covers both the failed write and the closing.
    strDLFilterFile = programFolder; // a folder: the file cannot take its place
    click(w, "cmdExit");
    const Strings shown = takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(") in procedure cmdExit_Click of Form frmChooseLists"), std::string::npos) << shown[0];
    EXPECT_FALSE(w.Unloaded());
    strDLFilterFile = file;
    w.close();
    EXPECT_TRUE(w.Unloaded());
    EXPECT_EQ(CoreTestFixture::readFile(strDLFilterFile), "earlier");
}

TEST_F(frmChooseListsTest, ChooseShowsTheOpenChooserAgainAndAFreshOneAfterItClosed)
{
    // The main window is shared by the tests, so the handler and the tick set here are taken back
    // at the end.
    frmMain& main = forms::frmMain();
    main.onChooseLists = ShowChooseLists;
    main.chkIncludeDLMembershipInfo->setChecked(true);
    main.optIncludeMembershipForSelectedLists->setChecked(true);
    checkChooseButton<frmChooseLists>(main.cmdChooseLists, 5);
    main.cmdChooseLists->click();
    saveScreenshot(*loadedForm<frmChooseLists>(), "frmChooseLists");
    loadedForm<frmChooseLists>()->close();
    main.onChooseLists = nullptr;
    main.chkIncludeDLMembershipInfo->setChecked(false);
    QApplication::processEvents();
}

} // namespace
