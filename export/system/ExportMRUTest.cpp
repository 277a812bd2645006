// Step 19: the subscribers' addressing history on servers from 7.0.0.0 on, in a full
// export and in hot mode.

#include "export/system/ExportMRU.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/ListsAndHandlersTestFixture.h"
#include "platform/db/Dao.h"

namespace {

// Adds history rows on the server and reads the exported ones back as text.
class ExportMRUTest : public ListsAndHandlersTestFixture
{
protected:
    void SetUp() override
    {
        ListsAndHandlersTestFixture::SetUp();
        // The lowest version that exports, so a test sets a version only when it needs another.
        setServerVersion(7, 0, 0, 0);
    }

    // Target id and type are db::Values so that either can be Null; the parent is always a text.
    void addHistory(const std::string& parent, const db::Value& objectId, const db::Value& objectType) const
    {
        addServerRow("PersonalAddressMember",
                     {{"ObjectID", objectId}, {"ObjectType", objectType}, {"ParentObjectID", db::Value(parent)}});
    }

    // Gives each row as target id, target type and parent, in that order, with a Null shown as
    // "<null>".
    std::vector<std::vector<std::string>> exported() const
    {
        std::vector<std::vector<std::string>> rows;
        for (const Row& row : backupRows("MRU"))
            rows.push_back({shown(valueOf(row, "TargetObjectID")), shown(valueOf(row, "TargetObjectType")),
                            shown(valueOf(row, "ParentObjectID"))});
        return rows;
    }
};

using Rows = std::vector<std::vector<std::string>>;

struct MRUVersionCase
{
    // The four parts in the order in which setServerVersion takes them.
    int version[4];
    bool exports;
};

TEST_F(ExportMRUTest, OnlyServersFrom7000HaveAnAddressingHistory)
{
    addHistory("SUB-A", db::Value(std::string("SUB-B")), db::Value(int32_t{1}));
    const std::vector<MRUVersionCase> cases = {
        {{5, 0, 0, 1}, false}, {{6, 9, 9, 9}, false}, {{7, 0, 0, 0}, true}, {{8, 1, 0, 0}, true}};
    for (const MRUVersionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.version[0]) + "." + std::to_string(c.version[1]));
        // Without this, the row of an earlier turn would be counted again.
        dbBackup->Execute("DELETE FROM MRU");
        setServerVersion(c.version[0], c.version[1], c.version[2], c.version[3]);
        const std::string before = logText();
        ExportMRU();
        EXPECT_EQ(exported().size(), c.exports ? 1u : 0u);
        if (!c.exports) {
            // The whole log is compared: an older server must not add even a notice.
            EXPECT_EQ(logText(), before);
        }
    }
    // An older server is not asked at all: its missing table is no error.
    runOnServerDatabase("DROP TABLE PersonalAddressMember");
    setServerVersion(6, 0, 0, 0);
    ExportMRU();
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportMRUTest, EveryRowOfTheHistoryAsTheServerHoldsIt)
{
    addHistory("SUB-A", db::Value(std::string("SUB-B")), db::Value(int32_t{1}));
    // A history row with a Null type, and below it one with a Null id, are exported as they are
    // and not skipped.
    addHistory("SUB-A", db::Value(std::string("DL-1")), db::Value::null());
    addHistory("SUB-B", db::Value::null(), db::Value(int32_t{3}));

    ProgressRecorder progress;
    ExportMRU();

    EXPECT_EQ(exported(), (Rows{{"SUB-B", "1", "SUB-A"}, {"DL-1", "<null>", "SUB-A"}, {"<null>", "3", "SUB-B"}}));
    std::vector<std::string> labels = progress.texts();
    std::erase(labels, "");
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 33% complete]", "[ 66% complete]", "[ 100% complete]"}));
}

// SUB-C is listed before SUB-A although its history was added later, so the expected rows show
// that the order of the list counts.
TEST_F(ExportMRUTest, HotModeTakesTheHistoryOfChosenSubscribersOnly)
{
    bHotMode = true;
    addHistory("SUB-A", db::Value(std::string("SUB-B")), db::Value(int32_t{1}));
    addHistory("SUB-B", db::Value(std::string("SUB-A")), db::Value(int32_t{1}));
    addHistory("SUB-C", db::Value(std::string("SUB-A")), db::Value(int32_t{1}));
    addHistory("SUB-A", db::Value(std::string("DL-1")), db::Value(int32_t{8}));
    listSubscriber(db::Value(std::string("SUB-C")), true);
    // Listed but not chosen, so the history of SUB-B stays out.
    listSubscriber(db::Value(std::string("SUB-B")), false);
    listSubscriber(db::Value(std::string("SUB-A")), true);
    // Chosen but without any history: it adds no row and no error.
    listSubscriber(db::Value(std::string("SUB-X")), true);

    ProgressRecorder progress;
    ExportMRU();

    EXPECT_EQ(exported(), (Rows{{"SUB-A", "1", "SUB-C"}, {"SUB-B", "1", "SUB-A"}, {"DL-1", "8", "SUB-A"}}));
    for (const std::string& label : progress.texts())
        EXPECT_EQ(label, "") << "no progress in hot mode";
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportMRUTest, NothingToExportEndsTheStepWithItsLine)
{
    ExportMRU();
    EXPECT_EQ(logLinesWith("addressing history"),
              std::vector<std::string>{"    No addressing history found - existing"});

    bHotMode = true;
    // With the table gone, a query on it would count as an error. The zero below therefore shows
    // that nothing is queried when no subscriber is chosen.
    runOnServerDatabase("DROP TABLE PersonalAddressMember");
    listSubscriber(db::Value(std::string("SUB-A")), false);
    ExportMRU();
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{"    No subscribers found in the hot mode dependency list."});
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lWarningCount, 0);
}

} // namespace
