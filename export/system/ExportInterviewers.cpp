/*
 * Copies interview handlers and their questions from the server into two tables of the backup.
 * ExportInterviewers opens both tables and passes them to ExportInTwoModes with one routine for a
 * full run and one for listed handlers. Both routines end in AddinterviewToMDBFile, which writes
 * one handler row from where rs stands and then fetches and writes that handler's questions. rs
 * must stay on the handler's row until then, because the question query takes the handler's id
 * from it. Statements run one by one through a StatementGuard, so a failed one is logged and the
 * next still runs.
 */
#include "export/system/ExportInterviewers.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/system/ListedObjects.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>

namespace {

// The handler's columns as the server holds them; the alias keeps its slashes.
const FieldRule kInterviewerFields[] = {
    {"DisplayName", "TextName"},
    {"ObjectID", "InterviewHandlerObjectID"},
    {"DTMFAccessID", "DTMFAccessID"},
    {"Alias", "Alias"},
    {"AdministratorObjectID", "AdministratorObjectID"},
    {"AdministratorObjectIDType", "AdministratorObjectIDType"},
    {"AfterMessageAction", "AfterMessageAction"},
    {"AfterMessageConversation", "AfterMessageConversation"},
    {"AfterMessageObjectID", "AfterMessageObjectID"},
    {"AfterMessageObjectIDType", "AfterMessageObjectIDType"},
    {"Language", "Language"},
    {"RecipientObjectID", "RecipientObjectID"},
    {"RecipientObjectIDType", "RecipientObjectIDType"},
    {"SendUrgentMsg", "SendUrgentMsg"},
};

// The question's own id is not copied; ParentObjectID is what ties a stored question to the
// ObjectID of its handler.
const FieldRule kQuestionFields[] = {
    {"Alias", "Alias"},
    {"MaxMsgLength", "MaxMsgLength"},
    {"ParentObjectID", "ParentObjectID"},
    {"StreamText", "StreamText"},
};

// Starts with a full stop because it is appended straight to the path in the notFound lines.
const char kTallyscanAdvice[] = ". It's best to run Tallyscan with the optional WAV file cleanup option prior to "
                                "exporting data with VELKAR, however this will not cause any problems with the backup.";

// A file that was found but refused (PackWAVFile said why) is not in the backup, so it is
// not logged as exported.
const RecordingLines kVoiceNameLines = {
    .missing = "     No voice name recorded for this interviewer",
    .exported = "     voice name exported to blob:",
    .notFound = "(warning) voice name for interview handler not found at path=",
    .storedAs = "(debug) StreamPath property in Olvane database=",
    .notFoundTail = kTallyscanAdvice,
    .notPacked = "     voice name not exported to blob:",
};

// A question without a recorded prompt logs nothing about it.
const RecordingLines kPromptLines = {
    .missing = "",
    .exported = "         Interview question exported to blob:",
    .notFound = "(warning) voice name for interview handler question not found at path=",
    .storedAs = "(debug) StreamPath property in Olvane database =",
    .notFoundTail = kTallyscanAdvice,
    .notPacked = "         Interview question not exported to blob:",
};

constexpr const char* kOneHandler = "SELECT * FROM vw_InterviewHandler WHERE InterviewHandlerObjectID = ?";

// Both texts end in an equals sign because the id that was looked up is appended to them.
const ListedHandlerLines kListedLines = {
    .noneFound = "(error) No interview handlers found in local system using ObjectID from HotMode selection table=",
    .manyFound =
        "(error) more than one interview handler found in local system using ObjectID from HotMode selection table=",
};

// Walks the questions in a recordset of its own, so that rs keeps its place on the handler.
void writeQuestions(db::ado::Recordset& rs, db::dao::Recordset& rsQuestions, StatementGuard& guard)
{
    db::ado::Recordset rsQuestion;
    guard([&] {
        OpenServerQuery(rsQuestion, "SELECT * FROM vw_InterviewQuestion WHERE ParentObjectID = ?",
                        {rs.Fields("InterviewHandlerObjectID").Value()});
    });
    if (NoRows(rsQuestion, guard)) {
        guard([] { LogLine("    No interview questions found for this interview handler"); });
    } else {
        ForEachRow(rsQuestion, guard, Yield::EachRow, [&] {
            // AddNew, the fields, the recording and Update are guarded separately, so a column
            // that fails does not keep the rest of the row from being stored.
            guard([&] { rsQuestions.AddNew(); });
            WriteFields(rsQuestion, rsQuestions, kQuestionFields, guard);
            PackRecording(rsQuestion, rsQuestions, "Stream", kPromptLines, guard);
            guard([&] { rsQuestions.Update(); });
        });
    }
    CloseQuietly(rsQuestion);
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsInterviewers, db::dao::Recordset& rsQuestions,
               StatementGuard& guard)
{
    guard([&] { OpenServerQuery(rs, "select * FROM vw_InterviewHandler"); });
    if (NoRows(rs, guard)) {
        guard([] { LogLine("No interview handlers found in local system"); });
        return;
    }
    int32_t i = 0;
    int32_t n = 0;
    guard([&] { n = rs.RecordCount(); });
    ForEachRow(rs, guard, Yield::EachRow, [&] {
        ++i;
        // Guarded apart from the row, so trouble with the percentage does not keep the handler
        // from being written.
        guard([&] { ShowProgress(PercentComplete(i, n)); });
        AddinterviewToMDBFile(rs, rsInterviewers, rsQuestions);
    });
}

void exportListed(db::ado::Recordset& rs, db::dao::Recordset& rsInterviewers, db::dao::Recordset& rsQuestions,
                  StatementGuard& guard)
{
    // With false, handlers listed as dependencies are taken as well as chosen ones. The empty
    // braces stand where a preparation step could go; none is needed, since both tables are
    // already open.
    ForEachListedObject(
        kListedInterviewHandler, false, "    No interview handlers found in the hot mode dependency list.", {},
        [&](const db::Value& objectId) {
            ExportListedHandler(
                rs, kOneHandler, objectId, kListedLines,
                [&] { AddinterviewToMDBFile(rs, rsInterviewers, rsQuestions); }, guard);
        },
        guard);
}

} // namespace

void AddinterviewToMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsInterviewers, db::dao::Recordset& rsQuestions)
{
    if (!rs.IsOpen())
        return;
    // This guard carries the function's own name, so a failure inside a row is logged under
    // AddinterviewToMDBFile and not under the step that called it.
    StatementGuard guard = StepGuard("AddinterviewToMDBFile", ErrorForm::BareRowWriter);

    // A Null alias makes toText fail. With a guard of its own that costs only this log line, and
    // the row below is still written.
    guard([&] {
        LogLine("    Fetching interview handler data for interviewer with alias=" +
                rs.Fields("Alias").Value().toText());
    });
    guard([&] { rsInterviewers.AddNew(); });
    WriteFields(rs, rsInterviewers, kInterviewerFields, guard);
    PackRecording(rs, rsInterviewers, "VoiceName", kVoiceNameLines, guard);
    guard([&] { rsInterviewers.Update(); });

    // Comes after Update, so the handler is stored before its questions are added.
    writeQuestions(rs, rsQuestions, guard);
}

void ExportInterviewers()
{
    StatementGuard guard = StepGuard("ExportInterviewers");
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsInterviewers;
    std::unique_ptr<db::dao::Recordset> rsQuestions;

    // Each table has its own guard: if one cannot be opened, the other is still tried.
    guard([&] { rsInterviewers = vb::Obj(dbBackup).OpenRecordset("Interviewers"); });
    guard([&] { rsQuestions = vb::Obj(dbBackup).OpenRecordset("InterviewQuestions"); });
    ExportInTwoModes(rs, rsInterviewers, rsQuestions, exportAll, exportListed, guard);
}
