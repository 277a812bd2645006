// Step 9: the subscribers' alternate extensions, as the server keeps them from 4.0.4.0
// on and made up before, in a full export and in hot mode.

#include "export/system/ExportAlternateExtensions.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/ListsAndHandlersTestFixture.h"
#include "platform/db/Dao.h"

namespace {

class ExportAlternateExtensionsTest : public ListsAndHandlersTestFixture
{
protected:
    // The step selects a row by parentType and primary: type 1 with a primary other than 1 is
    // exported, everything else must stay out. The last three values default to Null, which is how
    // the tests get an extension without alias, description or type.
    void addAccessId(const std::string& parent, const std::string& digits, int parentType, int primary,
                     const db::Value& alias = db::Value::null(), const db::Value& description = db::Value::null(),
                     const db::Value& type = db::Value::null()) const
    {
        addServerRow("vw_DTMFAccessID", {{"DTMFAccessID", db::Value(digits)},
                                         {"ParentObjectID", db::Value(parent)},
                                         {"ParentObjectIDType", db::Value(int32_t{parentType})},
                                         {"IsPRimaryID", db::Value(int32_t{primary})},
                                         {"Alias", alias},
                                         {"Description", description},
                                         {"DTMFAccessIDType", type}});
    }

    // Subscriber A with its primary and three alternate extensions (its id written in two
    // cases), subscriber B with one, and the access ids of a call handler.
    void addServer() const
    {
        // The primary id, which no expected table below contains.
        addAccessId("SUB-A", "2001", 1, 1);
        // The blanks around the description must be gone in the backup of a server that keeps
        // descriptions.
        addAccessId("SUB-A", "2101", 1, 0, db::Value(std::string("desk")), db::Value(std::string("  Desk phone  ")),
                    db::Value(int32_t{2}));
        // The lower-case id belongs to the same subscriber: the numbering must run on across it,
        // and choosing SUB-A in hot mode must find it too.
        addAccessId("sub-a", "2102", 1, 0, db::Value(std::string("mobile")));
        addAccessId("SUB-A", "2103", 1, 0);
        addAccessId("SUB-B", "2201", 1, 0, db::Value(std::string("home")), db::Value(std::string("Home")),
                    db::Value(int32_t{1}));
        // Not primary, so only the parent type keeps this row out.
        addAccessId("CH-1", "7100", 3, 0);
        addAccessId("CH-1", "7101", 3, 1);
    }

    std::vector<std::vector<std::string>> exported() const
    {
        // Neither sorted nor filtered, so a comparison also covers the order of the rows and finds
        // any row too many. The fields of a row follow the list of names below, and so do the
        // expected tables.
        std::vector<std::vector<std::string>> rows;
        for (const Row& row : backupRows("DTMFAccessID")) {
            std::vector<std::string> values;
            for (const char* name : {"DTMFAccessID", "ParentObjectID", "Alias", "Description", "Type"})
                values.push_back(comparable(valueOf(row, name)));
            rows.push_back(values);
        }
        return rows;
    }
};

using Rows = std::vector<std::vector<std::string>>;

// A server version with the rows expected from a full export and from hot mode, both run on the
// same server data.
struct VersionCase
{
    int version[4];
    Rows full;
    Rows hot;
};

TEST_F(ExportAlternateExtensionsTest, ServersBefore4040HaveTheirAliasesMadeUp)
{
    const Rows madeUp = {{"2101", "SUB-A", "SYSTEM_DEFINED_ALT_EXT_1", "0", "1"},
                         {"2102", "sub-a", "SYSTEM_DEFINED_ALT_EXT_2", "0", "1"},
                         {"2103", "SUB-A", "SYSTEM_DEFINED_ALT_EXT_3", "0", "1"},
                         {"2201", "SUB-B", "SYSTEM_DEFINED_ALT_EXT_1", "0", "1"}};
    // A Null description becomes empty text, while a Null alias or type stays Null.
    const Rows kept = {{"2101", "SUB-A", "desk", "Desk phone", "2"},
                       {"2102", "sub-a", "mobile", "", "<null>"},
                       {"2103", "SUB-A", "<null>", "", "<null>"},
                       {"2201", "SUB-B", "home", "Home", "1"}};
    const std::vector<VersionCase> cases = {
        {{3, 0, 9, 9}, madeUp, {madeUp[3], madeUp[0], madeUp[1], madeUp[2]}},
        {{4, 0, 3, 99}, madeUp, {madeUp[3], madeUp[0], madeUp[1], madeUp[2]}},
        {{4, 0, 4, 0}, kept, {kept[3], kept[0], kept[1], kept[2]}},
        {{7, 0, 0, 0}, kept, {kept[3], kept[0], kept[1], kept[2]}},
    };
    addServer();
    listSubscriber(db::Value(std::string("SUB-B")), true);
    // Chosen, but without any extension on the server: it must add no row and no error. CH-1 on
    // the next line is listed without being selected.
    listSubscriber(db::Value(std::string("SUB-C")), true);
    listSubscriber(db::Value(std::string("CH-1")), false);
    listSubscriber(db::Value(std::string("SUB-A")), true);
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.version[0]) + "." + std::to_string(c.version[1]) + "." +
                     std::to_string(c.version[2]) + "." + std::to_string(c.version[3]));
        setServerVersion(c.version[0], c.version[1], c.version[2], c.version[3]);
        for (const bool hot : {false, true}) {
            // The step only adds rows, so each of the eight runs needs an empty table.
            dbBackup->Execute("DELETE FROM DTMFAccessID");
            bHotMode = hot;
            ExportAlternateExtensions();
            EXPECT_EQ(exported(), hot ? c.hot : c.full) << (hot ? "hot mode" : "full export");
        }
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportAlternateExtensionsTest, AnOldServersViewNeedsNoAliasDescriptionOrType)
{
    setServerVersion(4, 0, 3, 0);
    runOnServerDatabase("DROP TABLE vw_DTMFAccessID");
    runOnServerDatabase("CREATE TABLE vw_DTMFAccessID (DTMFAccessID TEXT, ParentObjectID TEXT COLLATE NOCASE, "
                        "ParentObjectIDType INTEGER, IsPRimaryID INTEGER)");
    runOnServerDatabase("INSERT INTO vw_DTMFAccessID VALUES ('2101', 'SUB-A', 1, 0), ('2102', 'SUB-A', 1, 0)");

    // Must exist before the step runs in order to see its labels.
    ProgressRecorder progress;
    ExportAlternateExtensions();

    EXPECT_EQ(exported(), (Rows{{"2101", "SUB-A", "SYSTEM_DEFINED_ALT_EXT_1", "0", "1"},
                                {"2102", "SUB-A", "SYSTEM_DEFINED_ALT_EXT_2", "0", "1"}}));
    std::vector<std::string> labels = progress.texts();
    // Empty texts are dropped so that only the percentages are compared: row 1 of 2 gives 50, row
    // 2 of 2 gives 100.
    std::erase(labels, "");
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 50% complete]", "[ 100% complete]"}));
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportAlternateExtensionsTest, NothingToExportEndsTheStepWithItsLine)
{
    // The view is not empty, but its only row is a primary id, so the query still finds nothing.
    addAccessId("SUB-A", "2001", 1, 1);
    ExportAlternateExtensions();
    EXPECT_EQ(logLinesWith("alternate extensions"),
              std::vector<std::string>{"No alternate extensions found in the local system"});

    // Only chosen subscribers count in hot mode, and the server is then not asked.
    bHotMode = true;
    // With the view gone any query on it would fail and raise lErrorCount, which must be 0 at the
    // end.
    runOnServerDatabase("DROP TABLE vw_DTMFAccessID");
    listSubscriber(db::Value(std::string("SUB-A")), false);
    ExportAlternateExtensions();
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{"    No subscribers found in the hot mode dependency list."});
    EXPECT_TRUE(backupRows("DTMFAccessID").empty());
    EXPECT_EQ(lErrorCount, 0);
}

} // namespace
