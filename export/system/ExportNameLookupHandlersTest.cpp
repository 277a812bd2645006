// Step 8: name lookup handlers, their object references written only when set, their
// search scope translated from a scope list to its public list, in both modes.

#include "export/system/ExportNameLookupHandlers.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/system/ListedObjects.h"
#include "export/testing/ListsAndHandlersTestFixture.h"
#include "platform/db/Dao.h"

namespace {

// The tests put handler, public list and scope list rows into the server's views, run the export
// step itself, then read back NameLookupHandlers, the log and the error counters. A handler row
// starts with its references set and its scope not a list, so a test states only the columns it
// changes. Tests that loop over cases empty both the server view and the backup table before each
// run, because the step adds rows to what is already there. The log keeps growing within a test,
// so a looped check counts from its earlier length.
const std::string kScopeId = "SCOPE-0000-0001";

class ExportNameLookupHandlersTest : public ListsAndHandlersTestFixture
{
protected:
    // The id also goes into the alias, name and access id, so "1" gives "directory/1", "Directory
    // 1" and "741". Entries in changes replace the defaults by exact column name; a name the row
    // lacks is silently ignored and the test then runs on the default value.
    void addHandler(const std::string& id, const Row& changes = {}) const
    {
        // ExitObjectID and SearchScopeObjectID carry blanks at both ends so that a test on the
        // defaults also shows the trimming. SearchScope 1 is not 4, so a default handler needs no
        // scope list on the server.
        Row row = {{"NameLookupHandlerObjectID", db::Value(id)},
                   {"Alias", db::Value("directory/" + id)},
                   {"TextName", db::Value("Directory " + id)},
                   {"DTMFAccessID", db::Value("74" + id)},
                   {"AutoRoute", db::Value(int32_t{1})},
                   {"EndDialDelay", db::Value(int32_t{3})},
                   {"ExitAction", db::Value(int32_t{2})},
                   {"ExitConversation", db::Value(std::string("PHGreeting"))},
                   {"ExitObjectIDType", db::Value(int32_t{3})},
                   {"ExitObjectID", db::Value(std::string(" CH-EXIT "))},
                   {"Language", db::Value(int32_t{1033})},
                   {"MaxMatches", db::Value(int32_t{8})},
                   {"MenuStyle", db::Value(int32_t{1})},
                   {"NoInputAction", db::Value(int32_t{2})},
                   {"NoInputConversation", db::Value(std::string("PHGreeting"))},
                   {"NoInputObjectIDType", db::Value(int32_t{3})},
                   {"NoInputObjectID", db::Value(std::string("CH-NOINPUT"))},
                   {"NoSelectionAction", db::Value(int32_t{2})},
                   {"NoSelectionConversation", db::Value(std::string("PHGreeting"))},
                   {"NoSelectionObjectIDType", db::Value(int32_t{3})},
                   {"NoSelectionObjectID", db::Value(std::string("CH-NOSELECTION"))},
                   {"PlayAllNames", db::Value(int32_t{0})},
                   {"SayExtension", db::Value(int32_t{1})},
                   {"SearchByFirstName", db::Value(int32_t{0})},
                   {"SearchScope", db::Value(int32_t{1})},
                   {"SearchScopeObjectID", db::Value(std::string(" LOC-0 "))},
                   {"Tries", db::Value(int32_t{3})},
                   {"UseStarToExit", db::Value(int32_t{1})},
                   {"ZeroAction", db::Value(int32_t{2})},
                   {"ZeroConversation", db::Value(std::string("PHTransfer"))},
                   {"ZeroObjectIDType", db::Value(int32_t{3})},
                   {"ZeroObjectID", db::Value(std::string("CH-OPERATOR"))}};
        for (const auto& [name, value] : changes)
            for (auto& entry : row)
                if (entry.first == name)
                    entry.second = value;
        addServerRow("vw_NameLookupHandler", row);
    }

    // Nothing keeps directoryId unique: two calls with the same one build the ambiguous match that
    // must not be translated.
    void addPublicList(const std::string& id, const std::string& directoryId) const
    {
        addServerRow("vw_DistributionList", {{"SystemDListObjectID", db::Value(id)},
                                             {"Alias", db::Value("list" + id)},
                                             {"DirectoryID", db::Value(directoryId)}});
    }

    // The directory id is the link between the two kinds of list: SCOPE-0000-0001 leads to
    // DIR-SALES, and the public list with DIR-SALES is DL-SALES.
    void addScopeList(const std::string& id, const std::string& directoryId) const
    {
        addServerRow("vw_ScopeDList", {{"ScopeDListObjectID", db::Value(id)}, {"DirectoryID", db::Value(directoryId)}});
    }
};

TEST_F(ExportNameLookupHandlersTest, EveryColumnInItsPlace)
{
    addHandler("1");

    ExportNameLookupHandlers();

    const std::vector<Row> rows = backupRows("NameLookupHandlers");
    ASSERT_EQ(rows.size(), 1u);
    // The pairs stand in the column order of the backup table, because the loop below compares by
    // position. Two names differ from the server's: DisplayName comes from TextName and ObjectID
    // from NameLookupHandlerObjectID.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"Alias", "directory/1"},
        {"AutoRoute", "1"},
        {"DisplayName", "Directory 1"},
        {"DTMFAccessID", "741"},
        {"EndDialDelay", "3"},
        {"ExitAction", "2"},
        {"ExitConversation", "PHGreeting"},
        {"ExitObjectIDType", "3"},
        {"ExitObjectID", "CH-EXIT"},
        {"Language", "1033"},
        {"MaxMatches", "8"},
        {"MenuStyle", "1"},
        {"NoInputAction", "2"},
        {"NoInputConversation", "PHGreeting"},
        {"NoInputObjectIDType", "3"},
        {"NoInputObjectID", "CH-NOINPUT"},
        {"NoSelectionAction", "2"},
        {"NoSelectionConversation", "PHGreeting"},
        {"NoSelectionObjectIDType", "3"},
        {"NoSelectionObjectID", "CH-NOSELECTION"},
        {"ObjectID", "1"},
        {"PlayAllNames", "0"},
        {"SayExtension", "1"},
        {"SearchByFirstName", "0"},
        {"SearchScope", "1"},
        {"SearchScopeObjectID", "LOC-0"},
        {"Tries", "3"},
        {"UseStarToExit", "1"},
        {"ZeroAction", "2"},
        {"ZeroConversation", "PHTransfer"},
        {"ZeroObjectIDType", "3"},
        {"ZeroObjectID", "CH-OPERATOR"},
    };
    // An equal size shows that the table has no column left out of the list above. It must be an
    // ASSERT, since the loop indexes the row by the length of the expected list.
    ASSERT_EQ(rows[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows[0][i].first, expected[i].first);
        EXPECT_EQ(comparable(rows[0][i].second), expected[i].second) << expected[i].first;
    }
    // Both lines end in the alias, so the filter catches the pair, and the exact comparison fixes
    // their order and that each is logged once.
    EXPECT_EQ(
        logLinesWith("alias="),
        (std::vector<std::string>{"    Exporting name lookup handler with alias=directory/1",
                                  "    Fetching interview handler data for directory handler with alias=directory/1"}));
}

// One reference pair as the server holds it and as the backup should. In the stored texts "<null>"
// means a field left unset, which differs from the empty text.
struct PairCase
{
    const char* label;
    db::Value type;
    db::Value id;
    std::string storedType;
    std::string storedId;
};

TEST_F(ExportNameLookupHandlersTest, AnObjectReferenceIsStoredOnlyWhenItsTypeIsAboveZero)
{
    // The type alone decides. With type 2 and a Null id the pair is still written, the id as an
    // empty text, while type 0 drops even a good id. The text "4" counts as the number 4 and is
    // stored.
    const std::vector<PairCase> cases = {
        {"type Null", db::Value::null(), db::Value(std::string("CH-1")), "<null>", "<null>"},
        {"type 0", db::Value(int32_t{0}), db::Value(std::string("CH-1")), "<null>", "<null>"},
        {"type negative", db::Value(int32_t{-1}), db::Value(std::string("CH-1")), "<null>", "<null>"},
        {"id Null", db::Value(int32_t{2}), db::Value::null(), "2", ""},
        {"id with blanks", db::Value(int32_t{3}), db::Value(std::string("  CH-1  ")), "3", "CH-1"},
        {"type as text", db::Value(std::string("4")), db::Value(std::string("CH-1")), "4", "CH-1"},
    };
    const char* const pairs[][2] = {{"ExitObjectIDType", "ExitObjectID"},
                                    {"NoInputObjectIDType", "NoInputObjectID"},
                                    {"NoSelectionObjectIDType", "NoSelectionObjectID"},
                                    {"ZeroObjectIDType", "ZeroObjectID"}};
    for (const PairCase& c : cases) {
        for (const auto& pair : pairs) {
            SCOPED_TRACE(std::string(c.label) + " " + pair[0]);
            // Six cases on four pairs make 24 runs. A row left from an earlier run would be
            // exported or read back again, and the one-element comparisons below would fail.
            runOnServerDatabase("DELETE FROM vw_NameLookupHandler");
            dbBackup->Execute("DELETE FROM NameLookupHandlers");
            // Only the pair under test is changed; the other three keep their defaults.
            addHandler("1", {{pair[0], c.type}, {pair[1], c.id}});

            ExportNameLookupHandlers();

            EXPECT_EQ(column("NameLookupHandlers", pair[0]), std::vector<std::string>{c.storedType});
            EXPECT_EQ(column("NameLookupHandlers", pair[1]), std::vector<std::string>{c.storedId});
        }
    }
    // Checked once after the whole loop: a Null, zero, negative or text type is ordinary input and
    // in no run counts as an error.
    EXPECT_EQ(lErrorCount, 0);
}

// A signed 16-bit number ends at 32767, so 70000 overflows in iAvoidNull. The failure is logged
// with the column's name and the pair is treated as not set, so neither its type nor its id
// reaches the backup.
TEST_F(ExportNameLookupHandlersTest, ATypeBeyondSixteenBitsIsNoReference)
{
    addHandler("1", {{"ZeroObjectIDType", db::Value(int32_t{70000})}});
    ExportNameLookupHandlers();
    EXPECT_EQ(column("NameLookupHandlers", "ZeroObjectIDType"), std::vector<std::string>{"<null>"});
    EXPECT_EQ(column("NameLookupHandlers", "ZeroObjectID"), std::vector<std::string>{"<null>"});
    EXPECT_EQ(errorLines(), std::vector<std::string>{
                                "(error)  6 (Overflow) in procedure iAvoidNull of Module Module1:ZeroObjectIDType"});
}

// The scope and id given to the handler, the text expected in SearchScopeObjectID, and whether the
// run must add a warning.
struct ScopeCase
{
    const char* label;
    db::Value scope;
    db::Value scopeObjectId;
    std::string stored;
    bool warned;
};

TEST_F(ExportNameLookupHandlersTest, AScopeListIsStoredAsItsPublicListAndAnUntranslatableOneIsLogged)
{
    // DIR-SALES belongs to one public list, DIR-TWICE to two and DIR-NO-LIST to none, so the three
    // scope lists cover a single match, an ambiguous one and a missing one.
    addPublicList("DL-SALES", "DIR-SALES");
    addScopeList(kScopeId, "DIR-SALES");
    addPublicList("DL-A", "DIR-TWICE");
    addPublicList("DL-B", "DIR-TWICE");
    addScopeList("SCOPE-0000-0002", "DIR-TWICE");
    addScopeList("SCOPE-0000-0003", "DIR-NO-LIST");
    // Only scope 4 is translated. Scope 2 and a Null scope keep the id as it is, merely trimmed,
    // even where it names a known scope list. "SCOPE-001" has 9 characters, one short of the 10 a
    // lookup needs, and a Null id is handled like an empty one.
    const std::vector<ScopeCase> cases = {
        {"one public list", db::Value(int32_t{4}), db::Value(" " + kScopeId + " "), "DL-SALES", false},
        {"two public lists", db::Value(int32_t{4}), db::Value(std::string("SCOPE-0000-0002")), "", true},
        {"no public list", db::Value(int32_t{4}), db::Value(std::string("SCOPE-0000-0003")), "", true},
        {"no scope list", db::Value(int32_t{4}), db::Value(std::string("SCOPE-0000-0009")), "", true},
        {"id too short to ask", db::Value(int32_t{4}), db::Value(std::string("SCOPE-001")), "", true},
        {"no id", db::Value(int32_t{4}), db::Value::null(), "", true},
        {"another scope", db::Value(int32_t{2}), db::Value(" " + kScopeId + " "), kScopeId, false},
        {"no scope", db::Value::null(), db::Value(std::string("LOC-1")), "LOC-1", false},
    };
    for (const ScopeCase& c : cases) {
        SCOPED_TRACE(c.label);
        runOnServerDatabase("DELETE FROM vw_NameLookupHandler");
        dbBackup->Execute("DELETE FROM NameLookupHandlers");
        addHandler("1", {{"SearchScope", c.scope}, {"SearchScopeObjectID", c.scopeObjectId}});
        // Warnings of earlier cases are still in the log, so only the growth of their count tells
        // whether this case warned.
        const size_t before = logLinesWith("(warning)").size();

        ExportNameLookupHandlers();

        EXPECT_EQ(column("NameLookupHandlers", "SearchScopeObjectID"), std::vector<std::string>{c.stored});
        const std::vector<std::string> warnings = logLinesWith("(warning)");
        ASSERT_EQ(warnings.size(), before + (c.warned ? 1 : 0));
        if (c.warned) {
            // The newest warning is the one from this run. It names the id that could not be
            // translated, with nothing after the equals sign when the id was Null.
            EXPECT_EQ(warnings.back(),
                      "(warning) search scope list of directory handler with alias=directory/1 matches no single "
                      "public distribution list; stored without it: SearchScopeObjectID=" +
                          (c.scopeObjectId.isNull() ? std::string() : c.scopeObjectId.toText()));
        }
    }
    // An untranslatable scope list is only a warning and leaves the error count untouched.
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportNameLookupHandlersTest, AShortScopeListIdIsNotLookedUp)
{
    // Without the scope lists a look-up would fail with an error line.
    runOnServerDatabase("DROP TABLE vw_ScopeDList");
    EXPECT_EQ(strGetPublicDLObjectIDFromScopeDLObjectID("123456789"), "");
    // Length counts in characters, not bytes: this text has 9 characters but 11 bytes in UTF-8, as
    // each accented letter takes two. The literal is split because a hex escape would otherwise
    // swallow the digits after it.
    EXPECT_EQ(strGetPublicDLObjectIDFromScopeDLObjectID("\xC3\xA9"
                                                        "2345678"
                                                        "\xC3\xA9"),
              "");
    EXPECT_EQ(lErrorCount, 0);
    // Ten characters are enough to ask the server, and the dropped view makes that query fail. The
    // result is still the empty text; the failure raises lErrorCount but not lRuntimeErrorCount.
    EXPECT_EQ(strGetPublicDLObjectIDFromScopeDLObjectID("1234567890"), "");
    EXPECT_EQ(lErrorCount, 1);
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportNameLookupHandlersTest, HotModeTakesEveryListedNameLookupHandlerChosenOrNot)
{
    bHotMode = true;
    addHandler("1");
    addHandler("2");
    addHandler("3");
    // Four entries, four outcomes: 1 is chosen and 3 is not, yet both are exported; 2 is listed
    // under another type and is passed over; the Null id matches no handler.
    listObject(db::Value(std::string("1")), kListedNameLookupHandler, true);
    listObject(db::Value(std::string("3")), kListedNameLookupHandler, false);
    listObject(db::Value(std::string("2")), kListedInterviewHandler, true);
    listObject(db::Value::null(), kListedNameLookupHandler, true);

    ExportNameLookupHandlers();

    EXPECT_EQ(column("NameLookupHandlers", "ObjectID"), (std::vector<std::string>{"1", "3"}));
    // The line ends at the equals sign because the listed id was Null. The other entries are still
    // exported.
    EXPECT_EQ(errorLines(), std::vector<std::string>{"(error) No directory handlers found in local system using "
                                                     "ObjectID from HotMode selection table="});
    // The "Exporting" line belongs to the full export alone, while the "Fetching" line comes once
    // per stored handler in either mode.
    EXPECT_TRUE(logLinesWith("Exporting name lookup handler").empty());
    EXPECT_EQ(logLinesWith("Fetching interview handler data for directory handler").size(), 2u);
}

TEST_F(ExportNameLookupHandlersTest, NothingToExportEndsTheStepWithItsLine)
{
    ExportNameLookupHandlers();
    EXPECT_EQ(logLinesWith("name lookup handlers"),
              std::vector<std::string>{"No name lookup handlers found referenced by call handlers in the system"});

    // The server now has a handler with the listed id, but the list gives it as an interview
    // handler, so the step must go by the object type and not by the id alone.
    bHotMode = true;
    addHandler("1");
    listObject(db::Value(std::string("1")), kListedInterviewHandler, true);
    ExportNameLookupHandlers();
    EXPECT_TRUE(backupRows("NameLookupHandlers").empty());
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{"    No directory handlers found in the hot mode dependency list."});
    // Having nothing to export is no error in either mode.
    EXPECT_EQ(lErrorCount, 0);
}

} // namespace
