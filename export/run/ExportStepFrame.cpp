/*
 * Shared plumbing for the export steps: it opens queries, walks their rows, copies fields into
 * backup tables, packs recordings and shows progress. A step usually makes a guard with StepGuard,
 * opens a result set, walks it with ForEachRow and fills target rows through WriteFields and
 * PackRecording. Most statements run one by one under that guard, so a failure is reported where
 * it happens and the step can go on. The ExportInTwoModes functions choose the full or the
 * selected export from the global bHotMode, then close the recordsets.
 */
#include "export/run/ExportStepFrame.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/FramePacedPaint.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/ProcessExit.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/FieldReaders.h"
#include "export/run/Packing.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/files/FileInFolder.h"

#include <QLabel>

#include <cmath>
#include <unistd.h>

namespace {

void openQuery(db::ado::Recordset& rs, const std::string& sql, const std::string& connection,
               const std::vector<db::Value>& parameters)
{
    // Lets callers reuse one recordset for several queries, since ADO refuses Open on a recordset
    // that is already open.
    if (rs.IsOpen())
        rs.Close();
    // Has to be set before Open. With a client-side cursor ADO knows the real RecordCount, which
    // NoRows relies on; a count of -1 for "unknown" would look like an empty result there.
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open(sql, connection, db::ado::adOpenKeyset, db::ado::adLockReadOnly, db::ado::adCmdUnspecified, parameters);
}

bool gatePassed(const VersionGate& gate)
{
    const bool none = gate.major == 0 && gate.minor == 0 && gate.release == 0 && gate.build == 0;
    return none || bIsVersionGreaterThanOrEqualTo(gate.major, gate.minor, gate.release, gate.build);
}

} // namespace

void OpenServerQuery(db::ado::Recordset& rs, const std::string& sql, const std::vector<db::Value>& parameters)
{
    openQuery(rs, sql, strServerConnectString, parameters);
}

void OpenBackupQuery(db::ado::Recordset& rs, const std::string& sql, const std::vector<db::Value>& parameters)
{
    openQuery(rs, sql, strBackupConnectString, parameters);
}

StatementGuard StepGuard(const std::string& procedure, ErrorForm form)
{
    // The procedure name and form are captured by value because the guard goes on using them after
    // this function has returned.
    return StatementGuard([procedure, form](const VbError& e) {
        // UncountedRowWriter skips HandleExportError but still writes the same log line as
        // RowWriter.
        if (form != ErrorForm::UncountedRowWriter)
            HandleExportError(e);
        // The form decides only the wording of the line. For procedure P and description D,
        // RowWriter gives "(error) in P on frmMain:D" and BareRowWriter gives "(error) in P:D".
        switch (form) {
        case ErrorForm::Error:
            LogLine(ErrorLine("(error) ", e, FormTail(procedure, "frmMain")));
            break;
        case ErrorForm::Plain:
            LogLine(ErrorLine("Error ", e, FormTail(procedure, "frmMain")));
            break;
        case ErrorForm::RowWriter:
        case ErrorForm::UncountedRowWriter:
            LogLine("(error) in " + procedure + " on frmMain:" + e.description);
            break;
        case ErrorForm::BareRowWriter:
            LogLine("(error) in " + procedure + ":" + e.description);
            break;
        case ErrorForm::ProcedureText:
            LogLine("(error) in procedure " + procedure + " of Form frmMain:" + e.description);
            break;
        }
    });
}

int32_t PercentOf(int32_t counter, int32_t total)
{
    // Zero and negative totals raise a VbError, so a caller's guard can handle them like other
    // statement errors.
    if (total <= 0)
        throw VbError(11, "Division by zero");
    // The cast comes before the division; in integers the quotient would stay 0 until counter
    // reached total. The result is rounded down: 2 of 3 gives 66.67 and so 66. It is not capped,
    // so a counter above total yields more than 100.
    return static_cast<int32_t>(std::floor(static_cast<double>(counter) / total * 100.0));
}

std::string PercentComplete(int32_t counter, int32_t total)
{
    return "[" + vb::Str(PercentOf(counter, total)) + "% complete]";
}

bool NoRows(db::ado::Recordset& rs, StatementGuard& guard)
{
    // RecordCount is read only when the recordset is open. One that never opened therefore counts
    // as having no rows.
    return guard.test([&] { return !rs.IsOpen() || rs.RecordCount() < 1; });
}

bool EndOfRows(db::ado::Recordset& rs, StatementGuard& guard)
{
    return guard.test([&] { return rs.Eof(); });
}

namespace {

// The walk of ForEachRow, for a result set of the server or a table of dbBackup.
template <class Rows> void walkRows(Rows& rs, StatementGuard& guard, Yield yield, const std::function<void()>& row)
{
    guard([&] { rs.MoveFirst(); });
    while (!guard.test([&] { return rs.Eof(); })) {
        // Runs outside the guard, so the callback has to guard its own statements; an exception it
        // lets out ends the walk. It must also leave the recordset on the current row, because the
        // loop does the MoveNext.
        row();
        // A result set that cannot move on would hold the loop on this row for ever.
        if (!guard([&] { rs.MoveNext(); }))
            break;
        if (yield == Yield::EachRow)
            guard([] { YieldProcessing(); });
    }
}

} // namespace

void ForEachRow(db::ado::Recordset& rs, StatementGuard& guard, Yield yield, const std::function<void()>& row)
{
    walkRows(rs, guard, yield, row);
}

void ForEachRow(db::dao::Recordset& rs, StatementGuard& guard, Yield yield, const std::function<void()>& row)
{
    walkRows(rs, guard, yield, row);
}

void ExportInTwoModes(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table, const StepMode& exportAll,
                      const StepMode& exportSelected, StatementGuard& guard)
{
    // Without its table nothing can be stored; the error line of its opening says why.
    if (table) {
        if (!bHotMode)
            exportAll(rs, *table, guard);
        else
            exportSelected(rs, *table, guard);
    }
    // Runs in both modes and also when the table is missing. The caller's pointer still holds the
    // table object afterwards, but closed.
    CloseQuietly(rs);
    CloseQuietly(table.get());
}

void ExportInTwoModes(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table,
                      std::unique_ptr<db::dao::Recordset>& secondTable, const TwoTableMode& exportAll,
                      const TwoTableMode& exportSelected, StatementGuard& guard)
{
    // Without its tables nothing can be stored; the error lines of their opening say why.
    if (table && secondTable) {
        if (!bHotMode)
            exportAll(rs, *table, *secondTable, guard);
        else
            exportSelected(rs, *table, *secondTable, guard);
    }
    CloseQuietly(rs);
    CloseQuietly(table.get());
    CloseQuietly(secondTable.get());
}

// Here the chosen mode receives the pointer itself and can open the table when it needs it. The
// pointer may still be null afterwards, which CloseQuietly accepts.
void ExportInTwoModesOpeningTable(db::ado::Recordset& rs, std::unique_ptr<db::dao::Recordset>& table,
                                  const TableOpeningMode& exportAll, const TableOpeningMode& exportSelected,
                                  StatementGuard& guard)
{
    if (!bHotMode)
        exportAll(rs, table, guard);
    else
        exportSelected(rs, table, guard);
    CloseQuietly(table.get());
    CloseQuietly(rs);
}

namespace {

// Made on first use, when the application exists, and kept to the end of the process,
// so that its timer never outlives the event loop it runs in.
FramePacedPaint& progressPaint()
{
    static FramePacedPaint* const paint = new FramePacedPaint;
    return *paint;
}

} // namespace

void ShowProgress(const std::string& text)
{
    QLabel* label = optionControls().lblCurrentObject;
    // The painter is handed the label before its text changes, so this call has to stay ahead of
    // setText.
    progressPaint().beforeChange(label);
    label->setText(QString::fromStdString(text));
}

void PaintProgressNow()
{
    progressPaint().paintNow();
}

std::string FieldText(db::ado::Recordset& rs, const std::string& column)
{
    // A null field comes back as empty text, so callers cannot tell the two apart.
    const db::Value v = rs.Fields(column).Value();
    return v.isNull() ? std::string() : v.toText();
}

// Only assigns fields. As usual in DAO, the caller must have put the target in AddNew or Edit
// before the call and must call Update after it.
void WriteFields(db::ado::Recordset& source, db::dao::Recordset& target, std::span<const FieldRule> rules,
                 StatementGuard& guard)
{
    for (const FieldRule& rule : rules) {
        // Each rule has its own guarded call, so one failing field does not keep the later rules
        // from being tried.
        guard([&] {
            // Tested before either recordset is touched, so a column that exists only from the
            // gate's version on is not asked for below it.
            if (!gatePassed(rule.gate))
                return;
            switch (rule.kind) {
            case FieldKind::Copy:
                target.Fields(rule.target) = source.Fields(rule.source).Value();
                break;
            case FieldKind::NullSafeText:
                target.Fields(rule.target) = db::Value(strAvoidNull(source, rule.source));
                break;
            case FieldKind::NullSafeInt:
                target.Fields(rule.target) = db::Value(iAvoidNull(source, rule.source));
                break;
            case FieldKind::AliasText: {
                const db::Value v = source.Fields(rule.source).Value();
                target.Fields(rule.target) = db::Value(strReplaceSlashes(v.isNull() ? std::string() : v.toText()));
                break;
            }
            case FieldKind::GuardedCopy: {
                const db::Value v = source.Fields(rule.source).Value();
                // A null leaves the target field as it was, whereas Copy would write the null over
                // it.
                if (!v.isNull())
                    target.Fields(rule.target) = v;
                break;
            }
            case FieldKind::ConvertedAliasText:
                // Unlike AliasText, this kind does not turn a null into empty text first; the
                // value goes straight to toText.
                target.Fields(rule.target) = db::Value(strReplaceSlashes(source.Fields(rule.source).Value().toText()));
                break;
            }
        });
    }
}

OpenedRecording::~OpenedRecording()
{
    // Descriptor 0 is valid, so only a negative value means that no file is held.
    if (fd >= 0)
        ::close(fd);
}

OpenedRecording OpenRecording(const std::string& streamPath)
{
    OpenedRecording recording;
    // A path that exists as given is used unchanged; otherwise the folder is put in front. No
    // separator is added: "/rec/" and "a.wav" give "/rec/a.wav", so the folder text has to end in
    // one. The folder check below applies to both cases.
    recording.path = fso::FileExists(streamPath) ? streamPath : strGetStreamFilesPath() + streamPath;
    // Opened once and checked on the open file: a path swapped for a link after a check
    // by name could otherwise lead the read out of the folder. A link that stays inside
    // the folder is followed, as the server's own recordings may be links.
    platform::FileInFolder file =
        platform::openFileInFolder(recording.path, strGetStreamFilesPath(), platform::FinalLink::Follow);
    switch (file.place) {
    case platform::FilePlace::Inside:
        recording.place = RecordingPlace::Inside;
        // Ownership of the descriptor moves to recording, whose destructor closes it.
        recording.fd = file.release();
        break;
    case platform::FilePlace::Outside:
        recording.place = RecordingPlace::Outside;
        break;
    default:
        recording.place = RecordingPlace::Missing;
        break;
    }
    return recording;
}

void PackRecording(db::ado::Recordset& source, db::dao::Recordset& target, const char* field,
                   const RecordingLines& lines, StatementGuard& guard)
{
    db::Value stored;
    guard([&] { stored = source.Fields("StreamPath").Value(); });
    if (stored.isNull() || stored.isEmpty()) {
        // An empty missing text means that rows without a recording pass silently.
        if (!lines.missing.empty())
            guard([&] { LogLine(lines.missing); });
        return;
    }
    guard([&] {
        const std::string streamPath = vb::Trim(stored.toText());
        // Keeps the descriptor open until this block ends. The packer only borrows it and must not
        // close it.
        const OpenedRecording recording = OpenRecording(streamPath);
        switch (recording.place) {
        case RecordingPlace::Inside:
            // A file the packer refused (too short) or could not read is not in the row:
            // the packer's own line says why, and no line claims it was exported.
            if (PackOpenWAVFile(recording.fd, &target, field))
                LogLine(lines.exported + recording.path);
            else if (!lines.notPacked.empty())
                LogLine(lines.notPacked + recording.path);
            break;
        case RecordingPlace::Outside:
            LogLine("(warning) recording lies outside the stream-files folder " + strGetStreamFilesPath() +
                    " and was not packed: path=" + recording.path);
            // Logs the path as the row stores it, trimmed, next to the resolved path in the line
            // before, so both can be compared.
            LogLine(lines.storedAs + streamPath);
            break;
        case RecordingPlace::Missing:
            LogLine(lines.notFound + recording.path + lines.notFoundTail);
            LogLine(lines.storedAs + streamPath);
            break;
        }
    });
}

void EndOnEmptySource(const std::string& message)
{
    ShowErrorMessage(message, false);
    // The exit status is read only after this call has returned, so it includes whatever the
    // shutdown changes in it.
    ExitApplication(false);
    EndProcess(runExitStatus());
}

void CloseQuietly(db::ado::Recordset& rs)
{
    // Swallows every exception, so a failed close cannot stop the closes that follow it.
    try {
        if (rs.IsOpen())
            rs.Close();
    } catch (...) {
    }
}

void CloseQuietly(db::dao::Recordset* rs)
{
    try {
        // Takes a pointer because a table that failed to open is null. There is no test for an
        // already closed table; an error from closing it twice ends in the catch.
        if (rs)
            rs->Close();
    } catch (...) {
    }
}
