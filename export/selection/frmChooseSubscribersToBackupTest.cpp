// The backup subscriber chooser of a limited backup: its modes with and without archived
// mailboxes, the extension range over every access id (a row for each), "&Backup" writing
// ObjectsToBackup row by row, each subscriber once (also when the table is missing or
// damaged, or refuses one row), Cancel, the close box, and what
// ShowChooseSubscribersToBackup tells its caller.

#include "export/selection/frmChooseSubscribersToBackup.h"

#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/run/ObjectsToBackup.h"
#include "export/testing/ChooserTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace {

using Strings = std::vector<std::string>;

// Gives each test its own backup database made from the template, with no connection open to it
// and no connection string set. The helpers open the database file for themselves and close it
// again, so they see what the chooser has really written and leave nothing open behind them.
class frmChooseSubscribersToBackupTest : public ChooserTestFixture
{
protected:
    void SetUp() override
    {
        ChooserTestFixture::SetUp();
        strBackupDBPath = openBackupFromTemplate();
        // The limited-backup dialog has made the database; the chooser points the run at it.
        dbBackup.reset();
        // Emptied so that a test can tell that the chooser set it:
        // BackupListsEachTickedSubscriberOnceAndLeavesOutTheMissing expects the string for
        // strBackupDBPath after a click on cmdExit.
        strBackupConnectString.clear();
    }

    static void click(QWidget& w, const char* name) { child<QPushButton>(w, name)->click(); }

    // Every row as "ObjectID|SubscriberObjectID|DisplayName|ObjectType|Selected".
    static Strings rows()
    {
        Strings out;
        auto database = db::dao::Database::OpenDatabase(strBackupDBPath);
        auto table = database->OpenRecordset("ObjectsToBackup");
        // In DAO a move to the first row of an empty recordset is an error, so the move is made
        // only when there are rows; void() gives the other branch of the conditional the same
        // type.
        for (table->RecordCount() > 0 ? table->MoveFirst() : void(); !table->Eof(); table->MoveNext()) {
            std::string row;
            for (const char* f : {"ObjectID", "SubscriberObjectID", "DisplayName", "ObjectType", "Selected"})
                row += (row.empty() ? "" : "|") + table->Fields(f).Value().toText();
            out.push_back(row);
        }
        table->Close();
        database->Close();
        return out;
    }
    static void onBackupDatabase(const std::string& sql)
    {
        auto database = db::dao::Database::OpenDatabase(strBackupDBPath);
        database->Execute(sql);
        database->Close();
    }
};

TEST_F(frmChooseSubscribersToBackupTest, ArchivedMailboxesAreOfferedSecondOnlyWhenTheServerHasOne)
{
    {
        frmChooseSubscribersToBackup w;
        auto* modes = child<QComboBox>(w, "cmbSubscriberSelectType");
        ASSERT_EQ(modes->count(), 7);
        EXPECT_EQ(modes->itemText(1), "Archived Mailboxes");
        EXPECT_TRUE(w.isModal());
        EXPECT_EQ(child<QPushButton>(w, "cmdExit")->text(), "&Backup");
        fill(w, 12);
        EXPECT_EQ(column(w, "Alias"), Strings{"arch"});
        EXPECT_TRUE(w.myGrid->Ticked(0));
        saveScreenshot(w, "frmChooseSubscribersToBackup");
    }
    // Without a call handler the archived mailbox no longer meets the condition of the count in
    // Form_Load, so a window built after this has no mode 12. The first window is gone by then,
    // since its block has ended.
    runOnServerDatabase("UPDATE vw_Subscriber SET CallHandlerObjectID=NULL WHERE SubscriberType=0");
    frmChooseSubscribersToBackup w;
    std::vector<int> modes;
    for (int i = 0; i < w.cmbSubscriberSelectType->count(); ++i) {
        // The number is read through the selection, as ModeNumber() reports the current entry; 12
        // is missing from the list expected below.
        w.cmbSubscriberSelectType->setCurrentIndex(i);
        modes.push_back(w.ModeNumber());
    }
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 6, 7, 10, 11}));
}

TEST_F(frmChooseSubscribersToBackupTest, TheRangeTestsEveryAccessIdAndListsASubscriberOncePerAccessId)
{
    const struct
    {
        const char* low;
        const char* high;
        Strings aliases;
        Strings extensions;
    } cases[] = {
        // carl by his alternate 150, shown with his primary 500; bob once for each of 0100,
        // 120 and 130.
        {"100", "199", {"ann", "bob", "bob", "bob", "carl"}, {"100", "0100", "0100", "0100", "500"}},
        {" 100", "+199", {"ann", "bob", "bob", "bob", "carl"}, {"100", "0100", "0100", "0100", "500"}},
        {"120", "130", {"bob", "bob"}, {"0100", "0100"}},
        {"99.5", "100.5", {"ann", "bob"}, {"100", "0100"}},
        {"121", "129", {}, {}},
    };
    // One window serves all the ranges, so rows left over from the range before would show in the
    // comparison. 99.5 to 100.5 finds 100 and 0100, which shows that the bounds may be fractions,
    // and 121 to 129 falls between bob's 120 and 130 and finds nobody.
    frmChooseSubscribersToBackup w;
    for (const auto& c : cases) {
        fill(w, 2, withRange(c.low, c.high));
        EXPECT_EQ(column(w, "Alias"), c.aliases) << c.low << ".." << c.high;
        EXPECT_EQ(column(w, "Extension"), c.extensions) << c.low << ".." << c.high;
        const Strings shown = takeShown();
        EXPECT_EQ(shown, c.aliases.empty() ? Strings{"No subscribers found in the backed up database."} : Strings{});
    }
}

TEST_F(frmChooseSubscribersToBackupTest, ASubscriberInTwoTickedRowsIsListedOnce)
{
    // bob's access ids 120 and 130 give two rows; both ticked, he is listed once.
    frmChooseSubscribersToBackup w;
    w.show();
    fill(w, 2, withRange("120", "130"));
    ASSERT_EQ(column(w, "Alias"), (Strings{"bob", "bob"}));
    click(w, "cmdExit");
    EXPECT_TRUE(w.Unloaded());
    // Both ticked rows count as listed, the second because bSubscriberIsListedForBackup finds the
    // row written for the first, while the table holds one row.
    EXPECT_EQ(w.SubscribersWritten(), 2);
    EXPECT_EQ(rows(), Strings{"{CH-2}|{S2}|bob|1|True"});
}

TEST_F(frmChooseSubscribersToBackupTest, BackupListsEachTickedSubscriberOnceAndLeavesOutTheMissing)
{
    frmChooseSubscribersToBackup w;
    w.show();
    fill(w, 10, withSubString("ann;bob;carl"));
    ASSERT_EQ(column(w, "Alias"), (Strings{"ann", "bob", "carl"}));
    takeShown();
    // Removed after the grid was filled: the row for bob is still ticked, but the lookup by his id
    // in cmdExit_Click finds no record.
    runOnServerDatabase("DELETE FROM vw_Subscriber WHERE SubscriberObjectID='{S2}'");
    click(w, "cmdExit");
    EXPECT_EQ(takeShown(), Strings{"Could not find subscriber in local database using ObjectID={S2}"});
    EXPECT_TRUE(w.Unloaded());
    EXPECT_EQ(w.SubscribersWritten(), 2);
    EXPECT_EQ(strBackupConnectString, db::ado::jetConnectString(strBackupDBPath));
    EXPECT_EQ(rows(), (Strings{"{CH-1}|{S1}|ann|1|True", "{CH-4}|{S4}|carl|1|True"}));
    EXPECT_FALSE(std::filesystem::exists(strSubscriberFilterFile));
}

TEST_F(frmChooseSubscribersToBackupTest, BackupWithoutATickStaysOpen)
{
    frmChooseSubscribersToBackup w;
    w.show();
    fill(w, 1);
    takeShown();
    // The fill ticks the rows it adds, so they have to be unticked first to reach the refusal.
    click(w, "cmdUnselectAll");
    click(w, "cmdExit");
    EXPECT_EQ(takeShown(), Strings{"No subscribers selected for backup."});
    EXPECT_FALSE(w.Unloaded());
    EXPECT_TRUE(rows().empty());
}

TEST_F(frmChooseSubscribersToBackupTest, ABrokenObjectsToBackupLeavesEveryoneOutCountedAndTheChooserGoes)
{
    const struct
    {
        const char* name;
        // Run in order against a new backup database. The second case puts back a table that lacks
        // DisplayName, so the table is there and the fault comes from the missing column.
        Strings damage;
        const char* error; // the beginning of the box
    } cases[] = {
        {"no table", {"DROP TABLE ObjectsToBackup"}, "Error -2147467259 ("},
        {"a column missing",
         {"DROP TABLE ObjectsToBackup",
          "CREATE TABLE ObjectsToBackup (ObjectID TEXT, SubscriberObjectID TEXT, ObjectType INTEGER, Selected BIT)"},
         "Error  3265 ("},
    };
    for (const auto& c : cases) {
        // The damage stays in the file, so each case gets a database of its own; the global count
        // is set back too, because cmdExit_Click adds to it.
        strBackupDBPath = openBackupFromTemplate();
        dbBackup.reset();
        lChosenSubscribersNotListed = 0;
        for (const std::string& statement : c.damage)
            onBackupDatabase(statement);
        frmChooseSubscribersToBackup w;
        w.show();
        fill(w, 10, withSubString("ann;carl"));
        takeShown();
        click(w, "cmdExit");
        // One box for each ticked subscriber, each left out and counted; the chooser is
        // unloaded at the end as usual, and the run reports what it left out.
        const Strings shown = takeShown();
        ASSERT_EQ(shown.size(), 2u) << c.name;
        for (const std::string& box : shown) {
            // A backward search from position 0 can match only at the start, so this tests that
            // the box begins with the expected text.
            EXPECT_EQ(box.rfind(c.error, 0), 0u) << box;
            EXPECT_NE(box.find(") in procedure cmdExit_Click of Form frmChooseSubscribersToBackup"), std::string::npos);
        }
        EXPECT_TRUE(w.Unloaded()) << c.name;
        EXPECT_EQ(w.SubscribersWritten(), 0);
        EXPECT_EQ(lChosenSubscribersNotListed, 2) << c.name;
    }
    lChosenSubscribersNotListed = 0;
}

TEST_F(frmChooseSubscribersToBackupTest, ARefusedRowIsLeftOutAndCountedWhileTheOthersAreListed)
{
    // The trigger refuses the insert for bob alone, and ABORT undoes just that statement. As bob
    // stands between ann and carl, carl's row proves that the loop went on after the fault.
    onBackupDatabase("CREATE TRIGGER refuse BEFORE INSERT ON ObjectsToBackup WHEN NEW.SubscriberObjectID='{S2}' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    lChosenSubscribersNotListed = 0;
    frmChooseSubscribersToBackup w;
    w.show();
    fill(w, 10, withSubString("ann;bob;carl"));
    takeShown();
    click(w, "cmdExit");
    const Strings shown = takeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("database or disk is full) in procedure cmdExit_Click of Form "
                            "frmChooseSubscribersToBackup"),
              std::string::npos)
        << shown[0];
    EXPECT_TRUE(w.Unloaded());
    EXPECT_EQ(w.SubscribersWritten(), 2);
    EXPECT_EQ(rows(), (Strings{"{CH-1}|{S1}|ann|1|True", "{CH-4}|{S4}|carl|1|True"}));
    EXPECT_EQ(lChosenSubscribersNotListed, 1);
    lChosenSubscribersNotListed = 0;
}

TEST_F(frmChooseSubscribersToBackupTest, CancelAsksAndYesEndsTheProgram)
{
    frmChooseSubscribersToBackup w;
    w.show();
    prompt::scriptAnswers({prompt::Answer::No});
    // A click will do for No, since cmdCancel_Click then returns normally to the signal that
    // called it.
    click(w, "cmdCancel");
    EXPECT_EQ(prompt::shown().back().text, "Are you sure you want to quit?");
    EXPECT_FALSE(w.Unloaded());
    prompt::scriptAnswers({prompt::Answer::Yes});
    // Called directly: the end of the process must not unwind through the toolkit's signal.
    EXPECT_THROW(w.cmdCancel_Click(), ProcessExit);
    EXPECT_TRUE(rows().empty());
}

TEST_F(frmChooseSubscribersToBackupTest, TheCallerLearnsHowManySubscribersWereListed)
{
    // Closed by its frame: nobody is listed, and the caller is told so.
    QTimer::singleShot(0, [] {
        // The call below blocks in exec(), so this is queued beforehand and runs once that event
        // loop turns. It picks the visible chooser among the top-level windows, as the test has no
        // pointer to it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<frmChooseSubscribersToBackup*>(w); c && c->isVisible())
                c->close();
    });
    EXPECT_EQ(ShowChooseSubscribersToBackup(), 0);

    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<frmChooseSubscribersToBackup*>(w); c && c->isVisible()) {
                // The class of service Managers gives o'brien and carl, both ticked by the fill,
                // hence the 2 returned below. The quote in o'brien must reach the table unchanged.
                fill(*c, 7, withCos("Managers"));
                c->cmdExit->click();
            }
    });
    EXPECT_EQ(ShowChooseSubscribersToBackup(), 2);
    EXPECT_EQ(rows(), (Strings{"{CH-3}|{S3}|o'brien|1|True", "{CH-4}|{S4}|carl|1|True"}));
}

} // namespace
