// The error lines of the list and handler steps: each procedure's own wording, whether
// its failures count in the run's error budget, and a server database that lacks a view
// a step reads: the step's lines, and the run goes on.

#include "demo/DemoServerSql.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/system/ExportAlternateExtensions.h"
#include "export/system/ExportInterviewers.h"
#include "export/system/ExportMRU.h"
#include "export/system/ExportNameLookupHandlers.h"
#include "export/system/ExportPublicDLs.h"
#include "export/testing/ListsAndHandlersTestFixture.h"
#include "platform/db/Dao.h"

#include <QCheckBox>

#include <functional>

namespace {

// One damaged server and the log lines a step must leave behind. The server SQL runs first, then
// the step, and the checks read just the log text that the step added.
struct ErrorLineCase
{
    // Printed by SCOPED_TRACE with a failed check, as the cases share one test body.
    const char* label;
    // What the server holds: SQL run on its database before the step.
    const char* server;
    // A std::function, so that a case can name an export procedure directly or wrap it in a lambda
    // that prepares the backup database first.
    std::function<void()> step;
    // The error line, up to the description where it depends on the ODBC driver.
    std::string lineStart;
    // Whether the failure counts in the run's budget (HandleExportError).
    bool counted;
    // A line the step writes after the failure: the run went on.
    std::string after;
};

class ListsAndHandlersErrorLinesTest : public ListsAndHandlersTestFixture
{
protected:
    void SetUp() override
    {
        // Runs before the settings below, since it builds the state that they then change.
        ListsAndHandlersTestFixture::SetUp();
        setServerVersion(7, 0, 0, 0);
        optionControls().chkIncludeDLVoiceName->setChecked(false);
    }
};

// Runs all the cases in one test body, on one run log and one error counter, so each case is
// measured by what it adds. A missing error line ends the whole test, because the later checks
// search from its position; the other checks let the next case run.
TEST_F(ListsAndHandlersErrorLinesTest, EachProcedureWritesItsOwnLine)
{
    // Where a case needs the step to get past its first query, the SQL stores a row before it
    // drops a table. In "interview questions: no view", handler IH-1 is inserted and then
    // vw_InterviewQuestion is dropped, so the handler is found and the failure comes from reading
    // its questions.
    const std::vector<ErrorLineCase> cases = {
        {"public lists: a list without a name",
         "INSERT INTO vw_DistributionList (SystemDListObjectID, Alias, "
         "DirectoryID) VALUES ('DL-1', 'a', 'DIR-1')",
         ExportPublicDLs, "(error)  94 (Invalid use of Null) in procedure ExportPublicDLs of Form frmMain", true,
         "          Skipping voice name"},
        {"public lists: no view", "DROP TABLE vw_DistributionList", ExportPublicDLs, "(error) -2147467259 (", true,
         "No public distribution lists found referenced by call handlers in the system"},
        {"interview handlers: no view", "DROP TABLE vw_InterviewHandler", ExportInterviewers, "(error) -2147467259 (",
         true, "No interview handlers found in local system"},
        {"interview handler without an alias",
         "INSERT INTO vw_InterviewHandler (InterviewHandlerObjectID) VALUES ('IH-1')", ExportInterviewers,
         "(error) in AddinterviewToMDBFile:Invalid use of Null", true,
         "     No voice name recorded for this interviewer"},
        {"interview questions: no view",
         "INSERT INTO vw_InterviewHandler (InterviewHandlerObjectID, Alias) VALUES ('IH-1', 'a'); "
         "DROP TABLE vw_InterviewQuestion",
         ExportInterviewers, "(error) in AddinterviewToMDBFile:", true,
         "    No interview questions found for this interview handler"},
        {"name lookup handlers: no view", "DROP TABLE vw_NameLookupHandler", ExportNameLookupHandlers,
         "(error) -2147467259 (", true, "No name lookup handlers found referenced by call handlers in the system"},
        {"name lookup handler without an alias",
         "INSERT INTO vw_NameLookupHandler (NameLookupHandlerObjectID) VALUES ('NL-1')", ExportNameLookupHandlers,
         "(error)  94 (Invalid use of Null) in procedure ExportNameLookupHandlers of Form frmMain", true,
         "(error) in AddNameLookupHandlerToMDBFile on frmMain:Invalid use of Null"},
        {"its row writer", "INSERT INTO vw_NameLookupHandler (NameLookupHandlerObjectID) VALUES ('NL-1')",
         [] {
             // Hot mode takes the handler through its listed id, so the missing alias shows up in
             // the row writer. The listing is inserted here because the case's server SQL runs on
             // the other database, and its type 6 equals kListedNameLookupHandler.
             bHotMode = true;
             dbBackup->Execute("INSERT INTO ObjectsToBackup (ObjectID, ObjectType) VALUES ('NL-1', 6)");
             ExportNameLookupHandlers();
         },
         "(error) in AddNameLookupHandlerToMDBFile on frmMain:Invalid use of Null", false, ""},
        {"scope lists: no view",
         "INSERT INTO vw_NameLookupHandler (NameLookupHandlerObjectID, Alias, SearchScope, SearchScopeObjectID) "
         "VALUES ('NL-1', 'd', 4, 'SCOPE-0000-0001'); DROP TABLE vw_ScopeDList",
         ExportNameLookupHandlers, "(error) in strGetPublicDLObjectIDFromScopeDLObjectID on frmMain:", false,
         "(warning) search scope list of directory handler with alias=d"},
        {"alternate extensions: no view", "DROP TABLE vw_DTMFAccessID", ExportAlternateExtensions,
         "(error) -2147467259 (", true, "No alternate extensions found in the local system"},
        {"addressing history: no table", "DROP TABLE PersonalAddressMember", ExportMRU,
         "(error) in procedure ExportMRU of Form frmMain:", true, "    No addressing history found - existing"},
    };
    for (const ErrorLineCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Rebuilds the database file, so a table dropped by one case is there again for the next.
        makeServerDatabase(demo::demoServerSql());
        runOnServerDatabase(c.server);
        // The row writer case switches hot mode on, and without this reset the cases after it
        // would run in that mode too.
        bHotMode = false;
        // The counter and the log run on from case to case, so their state before the step is kept
        // for comparison.
        const int32_t budget = lRuntimeErrorCount;
        const size_t before = logText().size();

        c.step();

        const std::string written = logText().substr(before);
        const size_t line = written.find(c.lineStart);
        ASSERT_NE(line, std::string::npos) << written;
        // The search begins at the error line, so the same text written earlier does not count as
        // proof that the run went on. An empty after matches at once and asks for nothing.
        EXPECT_NE(written.find(c.after, line), std::string::npos) << written;
        // Compares growth with the flag: any rise satisfies a counted case, while an uncounted one
        // must leave the budget where it was.
        EXPECT_EQ(lRuntimeErrorCount > budget, c.counted) << written;
    }
}

} // namespace
