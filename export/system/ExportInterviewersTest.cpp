// Step 7: interview handlers with their recorded names and their questions with their
// prompts, in a full export and in hot mode.

#include "export/system/ExportInterviewers.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/system/ListedObjects.h"
#include "export/testing/ListsAndHandlersTestFixture.h"
#include "platform/db/Dao.h"

#include <fstream>

namespace {

// Seeds the server with handlers and questions whose texts are built from the id or alias, so that
// a stored value shows which row it came from.
class ExportInterviewersTest : public ListsAndHandlersTestFixture
{
protected:
    // The id also goes into the name and the access id: id 1 gives "Handler 1" and "731".
    // streamPath is a db::Value so that a test can pass Null for a handler without a recording.
    // Nothing stops a second call with the same id, which adds a second row.
    void addHandler(const std::string& id, const db::Value& alias, const db::Value& streamPath) const
    {
        addServerRow("vw_InterviewHandler", {{"InterviewHandlerObjectID", db::Value(id)},
                                             {"Alias", alias},
                                             {"TextName", db::Value("Handler " + id)},
                                             {"DTMFAccessID", db::Value("73" + id)},
                                             {"Language", db::Value(int32_t{1033})},
                                             {"SendUrgentMsg", db::Value(int32_t{1})},
                                             {"AdministratorObjectID", db::Value(subscriberId(0))},
                                             {"AdministratorObjectIDType", db::Value(int32_t{1})},
                                             {"RecipientObjectID", db::Value(subscriberId(1))},
                                             {"RecipientObjectIDType", db::Value(int32_t{1})},
                                             {"AfterMessageAction", db::Value(int32_t{2})},
                                             {"AfterMessageConversation", db::Value(std::string("PHGreeting"))},
                                             {"AfterMessageObjectID", db::Value(std::string("CH-GOODBYE"))},
                                             {"AfterMessageObjectIDType", db::Value(int32_t{3})},
                                             {"StreamPath", streamPath}});
    }

    // The handler need not exist, so a test can add a question that belongs to none. The alias
    // shapes the id and the text: "name" gives "Q-name" and "What is your name?".
    void addQuestion(const std::string& handler, const std::string& alias, const db::Value& streamPath) const
    {
        addServerRow("vw_InterviewQuestion", {{"InterviewQuestionObjectID", db::Value("Q-" + alias)},
                                              {"ParentObjectID", db::Value(handler)},
                                              {"Alias", db::Value(alias)},
                                              {"MaxMsgLength", db::Value(int32_t{30})},
                                              {"StreamText", db::Value("What is your " + alias + "?")},
                                              {"StreamPath", streamPath}});
    }
};

// A full export of one handler that has a recording and questions and one that has neither,
// checked in the stored rows, the log and the progress labels.
TEST_F(ExportInterviewersTest, HandlersAndTheirQuestionsWithTheirRecordings)
{
    // The two sizes differ, so a handler's name and a question's prompt cannot be mixed up
    // unnoticed. Both lie above the 100 bytes below which a recording is refused.
    writeStreamFile("Interview/Name.wav", 2000);
    writeStreamFile("Interview/Q1.wav", 1500);
    addHandler("1", db::Value("survey/customers"), db::Value("Interview/Name.wav"));
    addHandler("2", db::Value("callback"), db::Value::null());
    // The blanks around this path must be trimmed before the file is looked for: the log expected
    // below shows the path without them, and the prompt arrives with its 1500 bytes.
    addQuestion("1", "name", db::Value(" Interview/Q1.wav "));
    addQuestion("1", "number", db::Value::null());
    // No handler has the id 9. Questions are fetched handler by handler, so this one must not
    // reach the backup.
    addQuestion("9", "orphan", db::Value::null());

    ProgressRecorder progress;
    ExportInterviewers();

    const std::vector<Row> handlers = backupRows("Interviewers");
    // An assertion rather than an expectation, because the checks below index the first two rows.
    ASSERT_EQ(handlers.size(), 2u);
    // Expected values are compared as text, with a blob given as its size. VoiceName is not among
    // the copied columns of kInterviewerFields; PackRecording fills it.
    const std::vector<std::pair<const char*, std::string>> first = {
        {"DisplayName", "Handler 1"},
        {"ObjectID", "1"},
        {"DTMFAccessID", "731"},
        {"Alias", "survey/customers"},
        {"AdministratorObjectID", subscriberId(0)},
        {"AdministratorObjectIDType", "1"},
        {"AfterMessageAction", "2"},
        {"AfterMessageConversation", "PHGreeting"},
        {"AfterMessageObjectID", "CH-GOODBYE"},
        {"AfterMessageObjectIDType", "3"},
        {"Language", "1033"},
        {"RecipientObjectID", subscriberId(1)},
        {"RecipientObjectIDType", "1"},
        {"SendUrgentMsg", "1"},
        {"VoiceName", "<2000 bytes>"},
    };
    for (const auto& [name, value] : first)
        EXPECT_EQ(shown(valueOf(handlers[0], name)), value) << name;
    // The second handler has a Null StreamPath, so its row is stored with the recording left
    // unset.
    EXPECT_EQ(shown(valueOf(handlers[1], "VoiceName")), "<null>");

    // Both questions of handler 1 are here in the order they were added, and the one of handler 9
    // is not.
    EXPECT_EQ(column("InterviewQuestions", "Alias"), (std::vector<std::string>{"name", "number"}));
    EXPECT_EQ(column("InterviewQuestions", "ParentObjectID"), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(column("InterviewQuestions", "MaxMsgLength"), (std::vector<std::string>{"30", "30"}));
    EXPECT_EQ(column("InterviewQuestions", "StreamText"),
              (std::vector<std::string>{"What is your name?", "What is your number?"}));
    EXPECT_EQ(column("InterviewQuestions", "Stream"), (std::vector<std::string>{"<1500 bytes>", "<null>"}));

    // One unbroken text, so the order is checked too: the handler's line, its recording, then its
    // questions. The question "number" has no prompt and adds no line, which is why the next
    // handler follows directly after Q1.wav.
    const std::string expected = "    Fetching interview handler data for interviewer with alias=survey/customers\r\n"
                                 "     voice name exported to blob:" +
                                 streamFiles +
                                 "Interview/Name.wav\r\n"
                                 "         Interview question exported to blob:" +
                                 streamFiles +
                                 "Interview/Q1.wav\r\n"
                                 "    Fetching interview handler data for interviewer with alias=callback\r\n"
                                 "     No voice name recorded for this interviewer\r\n"
                                 "    No interview questions found for this interview handler\r\n";
    const std::string log = logText();
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    std::vector<std::string> labels = progress.texts();
    std::erase(labels, "");
    // One handler of two gives 50 percent, two of two give 100.
    EXPECT_EQ(labels, (std::vector<std::string>{"[ 50% complete]", "[ 100% complete]"}));
    EXPECT_EQ(lRuntimeErrorCount, 0);
    EXPECT_EQ(lWarningCount, 0);
}

// One prompt path with the outcome expected for it.
struct PromptCase
{
    const char* label;
    db::Value streamPath;
    // The Stream column as shown() renders it.
    std::string stream;
    // The log lines in the order they must appear, without their line ends.
    std::vector<std::string> lines;
};

// Runs the export once for each path that must not be packed. The question row is stored every
// time with a Null Stream, and the log has to give the reason that fits the case.
TEST_F(ExportInterviewersTest, PromptsComeOnlyFromTheStreamFilesFolderAndAreLoggedAsTheyReallyWent)
{
    // With 40 bytes this file is found but lies under the limit of 100, so it is refused for its
    // size.
    writeStreamFile("Tiny.wav", 40);
    // At 4000 bytes this file is large enough to be packed, so its place outside the stream-files
    // folder is the only ground for refusing it.
    std::ofstream(programFolder + "/outside.wav") << std::string(4000, 'x');
    const std::string storedAs = "(debug) StreamPath property in Olvane database =";
    const std::string notFound = "(warning) voice name for interview handler question not found at path=";
    // The first case is the one that ends with the "not exported" line, because its file was found
    // in the folder and then refused. The others end with the debug line, which repeats the path
    // as the server holds it.
    const std::vector<PromptCase> cases = {
        {"too small to be audio",
         db::Value("Tiny.wav"),
         "<null>",
         {"(warning) WAV file referenced in PackWAV file is less than 100 bytes long which cannot be a valid "
          "message.  Skipping pack.",
          "         Interview question not exported to blob:" + streamFiles + "Tiny.wav"}},
        {"missing",
         db::Value("Gone.wav"),
         "<null>",
         {notFound + streamFiles + "Gone.wav" + kTallyscanAdvice, storedAs + "Gone.wav"}},
        {"empty", db::Value(std::string()), "<null>", {notFound + streamFiles + kTallyscanAdvice, storedAs}},
        {"outside the folder",
         db::Value(programFolder + "/outside.wav"),
         "<null>",
         {"(warning) recording lies outside the stream-files folder " + streamFiles +
              " and was not packed: path=" + programFolder + "/outside.wav",
          storedAs + programFolder + "/outside.wav"}},
    };
    // Without a recorded name the handler logs a fixed line just before its questions, and the
    // expected text below starts from that line.
    addHandler("1", db::Value("survey"), db::Value::null());
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Questions are cleared on the server and in the backup, so each turn sees its own row
        // only. The table Interviewers is not cleared and gains a row per turn, which nothing here
        // checks.
        runOnServerDatabase("DELETE FROM vw_InterviewQuestion");
        dbBackup->Execute("DELETE FROM InterviewQuestions");
        addQuestion("1", "q", c.streamPath);
        // The log keeps growing through the loop; its length at this point limits the search to
        // what this case writes.
        const size_t before = logText().size();

        ExportInterviewers();

        EXPECT_EQ(column("InterviewQuestions", "Stream"), std::vector<std::string>{c.stream});
        std::string expected = "     No voice name recorded for this interviewer\r\n";
        for (const std::string& line : c.lines)
            expected += line + "\r\n";
        const std::string written = logText().substr(before);
        EXPECT_NE(written.find(expected), std::string::npos) << written;
    }
    // Refused and missing recordings are warnings and must not count as runtime errors. The loop
    // does not reset the counter, so one check covers all the cases.
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// Six list entries on four ids that exist and one that does not. Entries 1 and 2 are written, 3 is
// listed under another type and passed over, the quoted id matches nothing, 4 matches two rows and
// is refused, and the second entry for 1 is written again.
TEST_F(ExportInterviewersTest, HotModeTakesEveryListedInterviewHandlerChosenOrNot)
{
    bHotMode = true;
    addHandler("1", db::Value("chosen"), db::Value::null());
    addHandler("2", db::Value("dependency"), db::Value::null());
    addHandler("3", db::Value("not listed"), db::Value::null());
    // Two server rows with the same id bring about the "more than one" error.
    addHandler("4", db::Value("twice on the server"), db::Value::null());
    addHandler("4", db::Value("twice on the server"), db::Value::null());
    addQuestion("1", "q1", db::Value::null());
    listObject(db::Value(std::string("1")), kListedInterviewHandler, true);
    listObject(db::Value(std::string("2")), kListedInterviewHandler, false);
    listObject(db::Value(std::string("3")), kListedNameLookupHandler, true);
    // Joined into the SQL text, this id would make the condition true for every handler. Bound as
    // a parameter it is compared as a plain value, matches none and appears unchanged in the error
    // line.
    listObject(db::Value(std::string("1' OR '1'='1")), kListedInterviewHandler, true);
    listObject(db::Value(std::string("4")), kListedInterviewHandler, true);
    // The same id once more, now as a dependency; neither the flag nor the earlier entry keeps it
    // from being exported.
    listObject(db::Value(std::string("1")), kListedInterviewHandler, false);

    ProgressRecorder progress;
    ExportInterviewers();

    // An id listed twice is written twice: the list is the caller's.
    EXPECT_EQ(column("Interviewers", "ObjectID"), (std::vector<std::string>{"1", "2", "1"}));
    // Writing a handler again also writes its questions again, hence the same alias twice.
    EXPECT_EQ(column("InterviewQuestions", "Alias"), (std::vector<std::string>{"q1", "q1"}));
    // The lines follow the order of the list. Neither of the two rows with id 4 is written, as no
    // choice is made between them.
    EXPECT_EQ(errorLines(),
              (std::vector<std::string>{
                  "(error) No interview handlers found in local system using ObjectID from HotMode selection "
                  "table=1' OR '1'='1",
                  "(error) more than one interview handler found in local system using ObjectID from HotMode "
                  "selection table=4"}));
    // The listed path does not report percentages; only the full export does.
    for (const std::string& label : progress.texts())
        EXPECT_EQ(label, "") << "no progress in hot mode";
    // Both errors above are plain log lines and leave the count of runtime errors alone.
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// Checks both modes in turn against the same log: first a server without handlers, then a list
// without interview handlers.
TEST_F(ExportInterviewersTest, NothingToExportEndsTheStepWithItsLine)
{
    ExportInterviewers();
    EXPECT_EQ(logLinesWith("interview handlers"),
              std::vector<std::string>{"No interview handlers found in local system"});

    // The handler now exists on the server, but its id is listed only as a subscriber and as a
    // name lookup handler. The type decides, so it is not exported.
    bHotMode = true;
    addHandler("1", db::Value("survey"), db::Value::null());
    listObject(db::Value(std::string("1")), kListedSubscriber, true);
    listObject(db::Value(std::string("1")), kListedNameLookupHandler, true);
    ExportInterviewers();
    EXPECT_TRUE(backupRows("Interviewers").empty());
    // The search text picks out the line of the second run; the line of the first does not contain
    // it.
    EXPECT_EQ(logLinesWith("hot mode"),
              std::vector<std::string>{"    No interview handlers found in the hot mode dependency list."});
    // An empty step is no error in either mode.
    EXPECT_EQ(lErrorCount, 0);
}

// One handler without any values and one with texts of 4000 characters; both rows have to be
// stored.
TEST_F(ExportInterviewersTest, NullsAndOverLongValuesInEveryColumnKeepTheRow)
{
    // In SQL a Null equals nothing, so the question query for this handler finds no rows.
    addServerRow("vw_InterviewHandler", {{"InterviewHandlerObjectID", db::Value::null()}});
    const std::string longText(4000, 't');
    addServerRow("vw_InterviewHandler", {{"InterviewHandlerObjectID", db::Value(longText)},
                                         {"Alias", db::Value(longText)},
                                         {"TextName", db::Value(longText)},
                                         {"AfterMessageConversation", db::Value(longText)}});
    // The parent is the full long id, so the question is found only if that id reaches the query
    // uncut.
    addServerRow("vw_InterviewQuestion",
                 {{"ParentObjectID", db::Value(longText)}, {"StreamText", db::Value(longText)}});

    ExportInterviewers();

    const std::vector<Row> rows = backupRows("Interviewers");
    ASSERT_EQ(rows.size(), 2u);
    // Every column of the first row must stay Null; none may be filled with a zero or a blank
    // text.
    for (const auto& [name, value] : rows[0])
        EXPECT_EQ(shown(value), "<null>") << name;
    EXPECT_EQ(shown(valueOf(rows[1], "Alias")), longText);
    EXPECT_EQ(shown(valueOf(rows[1], "AfterMessageConversation")), longText);
    EXPECT_EQ(column("InterviewQuestions", "StreamText"), std::vector<std::string>{longText});
    // Only the handler's name line cannot be written without an alias.
    EXPECT_EQ(errorLines(), std::vector<std::string>{"(error) in AddinterviewToMDBFile:Invalid use of Null"});
}

} // namespace
