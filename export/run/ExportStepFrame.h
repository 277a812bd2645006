#pragma once
// The export step frame: what every configuration export step shares. A step reads the
// rows of one kind of server object through a client-side query (the row count known at
// once), appends one backup row per object to its table of dbBackup, shows its progress,
// yields to the window once per row, selects objects from ObjectsToBackup in hot mode,
// applies version gates per field, packs recordings into long-binary fields, and guards
// every statement on its own: a failure costs one error of the run's budget
// (HandleExportError), writes one log line in the step's wording and execution goes on.
//
// A step's column list is data (FieldRule tables run by WriteFields), its row loops are
// ForEachRow and its two modes ExportInTwoModes; what differs per step (its queries, log
// lines, labels and quirks) stays plain code in the step.

#include "export/base/StatementGuard.h"
#include "platform/db/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Opens a query on the server database (strServerConnectString) as every step does:
// client-side cursor, keyset, read-only; run-time values go in as parameters.
void OpenServerQuery(db::ado::Recordset& rs, const std::string& sql, const std::vector<db::Value>& parameters = {});

// The same on the backup database (strBackupConnectString), for ObjectsToBackup.
void OpenBackupQuery(db::ado::Recordset& rs, const std::string& sql, const std::vector<db::Value>& parameters = {});

// The wording of a procedure's error lines.
enum class ErrorForm {
    Error,         // "(error)  5 (description) in procedure <name> of Form frmMain"
    Plain,         // "Error  5 (description) in procedure <name> of Form frmMain": not counted by the log
    RowWriter,     // "(error) in <name> on frmMain:description"
    BareRowWriter, // "(error) in <name>:description"
    ProcedureText, // "(error) in procedure <name> of Form frmMain:description"
    // "(error) in <name> on frmMain:description", from a procedure that leaves the run's
    // error budget alone: HandleExportError is not called.
    UncountedRowWriter,
};

// The guard of one step procedure or row writer: each failure goes to
// HandleExportError (except in the uncounted form), then one log line in the
// procedure's wording.
StatementGuard StepGuard(const std::string& procedure, ErrorForm form = ErrorForm::Error);

// The percentage of a progress label: floor(counter / total * 100).
int32_t PercentOf(int32_t counter, int32_t total);
// "[" + the percentage with its leading blank + "% complete]".
std::string PercentComplete(int32_t counter, int32_t total);

// True when the query returned no row; also when it was never opened (its failure was
// reported then) or its rows cannot be counted (reported here through the guard).
bool NoRows(db::ado::Recordset& rs, StatementGuard& guard);

// True once the rows are used up; also when that cannot be told (reported through the
// guard), so that a row loop always ends.
bool EndOfRows(db::ado::Recordset& rs, StatementGuard& guard);

// When a row walk lets the window run: after moving on from each row, or never (the step
// yields where it needs to, or not at all).
enum class Yield { EachRow, Never };

// The row loop of every step: calls row once per row of rs, from the first (MoveFirst)
// in the order returned, with rs standing on that row; after each row moves on and then,
// with Yield::EachRow, yields to the window. The first move, each move and each yield are
// statements of the guard. A result set that cannot move on ends the walk rather than
// holding it on one row, and one whose end cannot be told ends it too. An empty or closed
// result set fails its MoveFirst, which the guard reports: a step that must not report
// it tests NoRows first.
void ForEachRow(db::ado::Recordset& rs, StatementGuard& guard, Yield yield, const std::function<void()>& row);
// The same walk over a table of dbBackup.
void ForEachRow(db::dao::Recordset& rs, StatementGuard& guard, Yield yield, const std::function<void()>& row);

// One of a step's two modes: the export from the server, through rs, into the step's
// table of dbBackup.
using StepMode = std::function<void(db::ado::Recordset& rs, db::dao::Recordset& table, StatementGuard& guard)>;

// The two modes of a step that fills one table of dbBackup: exportAll in a full run,
// exportSelected in a hot-mode run (bHotMode), which takes its objects from
// ObjectsToBackup. Without the table (its opening failed, and the guard's line said why)
// nothing could be stored, so neither runs. Afterwards rs and then the table are closed,
// any failure ignored.
void ExportInTwoModes(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table, const StepMode& exportAll,
                      const StepMode& exportSelected, StatementGuard& guard);

// The modes of a step that fills two tables of dbBackup, run as ExportInTwoModes runs
// them: neither runs without both tables; afterwards rs, table and then secondTable are
// closed.
using TwoTableMode = std::function<void(db::ado::Recordset& rs, db::dao::Recordset& table,
                                        db::dao::Recordset& secondTable, StatementGuard& guard)>;
void ExportInTwoModes(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table,
                      std::unique_ptr<db::dao::Recordset>& secondTable, const TwoTableMode& exportAll,
                      const TwoTableMode& exportSelected, StatementGuard& guard);

// The modes of a step whose table is opened by the mode itself, once there is a row to
// store in it (so that a server without such rows leaves the table unopened).
using TableOpeningMode =
    std::function<void(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table, StatementGuard& guard)>;

// The two modes of such a step: exportAll in a full run, exportSelected in a hot-mode run.
// Afterwards the table, when opened, and then rs are closed, any failure ignored.
void ExportInTwoModesOpeningTable(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table,
                                  const TableOpeningMode& exportAll, const TableOpeningMode& exportSelected,
                                  StatementGuard& guard);

// Shows a step's progress in the main window's lblCurrentObject. The label's text is set
// every time; its painting keeps to a frame rate (export/base/FramePacedPaint.h).
void ShowProgress(const std::string& text);

// Paints the last progress ShowProgress set, at the end of a step.
void PaintProgressNow();

// A server column of the current row as a log line joins it in: its text, untrimmed,
// and "" for a Null. Fails as Fields does for a column the row lacks.
std::string FieldText(db::ado::Recordset& rs, const std::string& column);

// How a backup field takes its value from the server row.
enum class FieldKind {
    Copy,         // the server value as returned; a Null stays Null
    NullSafeText, // strAvoidNull: trimmed text, "" for Null
    NullSafeInt,  // iAvoidNull: a 16-bit integer, 0 for Null
    AliasText,    // strReplaceSlashes of the value's text
    GuardedCopy,  // assigned only when the server value is not Null
    // strReplaceSlashes of the value converted to text: a Null cannot be converted
    // (error 94), so the field stays unassigned and the failure is reported.
    ConvertedAliasText,
};

// The server version a field needs; all zero for none.
struct VersionGate
{
    int16_t major = 0;
    int16_t minor = 0;
    int16_t release = 0;
    int16_t build = 0;
};

struct FieldRule
{
    const char* target; // backup field
    const char* source; // server column
    FieldKind kind = FieldKind::Copy;
    VersionGate gate = {};
};

// Assigns the fields of the pending backup row in the order of the rules, each guarded on
// its own: a field that cannot be read or stored stays unassigned and the rest go on. A
// gated field is assigned only on servers at or above its gate, tested for every row.
void WriteFields(db::ado::Recordset& source, db::dao::Recordset& target, std::span<const FieldRule> rules,
                 StatementGuard& guard);

// The log lines a step writes about one recording.
struct RecordingLines
{
    std::string missing;           // StreamPath is Null; nothing is written when it is empty
    std::string exported;          // followed by the path packed
    std::string notFound;          // followed by the path looked for
    std::string storedAs;          // followed by StreamPath as stored on the server
    std::string notFoundTail = {}; // closes the not-found line, after the path
    // When set, written (followed by the path) in place of the exported line when the file
    // was found but could not be packed (PackWAVFile has said why); when empty, the
    // packer's own line is the only one.
    std::string notPacked = {};
};

// Where a recording lies: inside the server's stream-files folder (the only place a
// recording is packed from), missing, or elsewhere (an absolute path, "..", a link out of
// the folder).
enum class RecordingPlace { Inside, Missing, Outside };

// A recording opened for packing. Closes its file.
struct OpenedRecording
{
    OpenedRecording() = default;
    OpenedRecording(OpenedRecording&& other) noexcept
        : place(other.place), path(std::move(other.path)), fd(std::exchange(other.fd, -1))
    {
    }
    OpenedRecording& operator=(OpenedRecording&&) = delete;
    ~OpenedRecording();

    RecordingPlace place = RecordingPlace::Missing;
    std::string path; // the stored path when it names a file, else the stream-files folder and it
    int fd = -1;      // the open file, when the recording lies inside the folder
};

// Opens a recording's StreamPath once and decides from the open file where it lies, so
// that what is packed is the file that was checked.
OpenedRecording OpenRecording(const std::string& streamPath);

// Packs the row's recording (its StreamPath column) into the field of the pending row,
// writing the step's lines; the "exported" line only for a recording that was packed (a
// refused one leaves the packer's own line). Failures go to the guard.
void PackRecording(db::ado::Recordset& source, db::dao::Recordset& target, const char* field,
                   const RecordingLines& lines, StatementGuard& guard);

// The fatal empty source: the message (shown unless the run is silent, never logged),
// then the end of the program.
[[noreturn]] void EndOnEmptySource(const std::string& message);

// Closes a result set or a table recordset, ignoring any failure.
void CloseQuietly(db::ado::Recordset& rs);
void CloseQuietly(db::dao::Recordset* rs);
