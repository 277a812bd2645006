#pragma once
// Export step 7: the server's interview handlers, from vw_InterviewHandler into the table
// Interviewers of the backup database with each handler's recorded name, and the
// questions of each handler, from vw_InterviewQuestion into InterviewQuestions with
// each question's recorded prompt. Recordings of interview handlers are always
// exported: no option of the main window governs them.

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Full export: every interview handler of the server, with lblCurrentObject showing
// "[ <percent>% complete]"; none logs "No interview handlers found in local system".
// Hot mode (bHotMode): the handlers that ObjectsToBackup lists with object type 5,
// chosen or added as dependencies, each looked up by its ObjectID (an id listed twice is
// written twice); none listed logs "    No interview handlers found in the hot mode
// dependency list.", an id that matches no handler or more than one logs an "(error)"
// line with the id and writes nothing. Each statement is guarded: a failure is logged as
// "(error)  <number> (<description>) in procedure ExportInterviewers of Form frmMain" and
// the step goes on. The run goes on in every case.
void ExportInterviewers();

// Adds one Interviewers row from the handler on which rs stands (its recording, from
// inside the server's stream-files folder only, in VoiceName) and stores it, then one
// InterviewQuestions row per question of the handler (its prompt in Stream). Returns at
// once when rs is not open. Each statement is guarded: a failure counts in the run's
// budget and is logged as "(error) in AddinterviewToMDBFile:<description>"; a field that
// fails stays unset and its row is still stored. rs is not moved.
void AddinterviewToMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsInterviewers, db::dao::Recordset& rsQuestions);
