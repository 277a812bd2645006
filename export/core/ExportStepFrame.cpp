/*
 * Shared working parts of the export steps: opening server and backup queries, testing for rows,
 * copying fields and recordings into a target row, and reporting progress. A step gets a
 * StatementGuard from StepGuard and passes it to NoRows, EndOfRows, WriteFields and PackRecording,
 * so a failure there is logged under that step's name and the work goes on. Both query openers go
 * through openQuery, whose cursor choice makes the row count read by NoRows dependable.
 * PackRecording packs a file only after ResolveRecordingPath has accepted its path.
 */
#include "export/core/ExportStepFrame.h"

#include "export/core/ErrorHandling.h"
#include "export/core/ErrorLine.h"
#include "export/core/FieldReaders.h"
#include "export/core/FileSystem.h"
#include "export/core/Globals.h"
#include "export/core/OlvaneVersion.h"
#include "export/core/Packing.h"
#include "export/core/ProcessExit.h"
#include "export/core/RunLog.h"
#include "export/core/Utilities.h"
#include "export/core/VbRuntime.h"
#include "export/core/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QLabel>

#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

void openQuery(db::ado::Recordset& rs, const std::string& sql, const std::string& connection,
               const std::vector<db::Value>& parameters)
{
    // ADO refuses Open on a recordset that is already open, so a reused one is closed first.
    if (rs.IsOpen())
        rs.Close();
    // Has to be set before Open. A client cursor knows its number of rows, whereas some server
    // cursors report RecordCount as -1, which NoRows would take for an empty result.
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open(sql, connection, db::ado::adOpenKeyset, db::ado::adLockReadOnly, db::ado::adCmdUnspecified, parameters);
}

bool gatePassed(const VersionGate& gate)
{
    // All zeros mean no version condition, and the version check is then not called at all.
    const bool none = gate.major == 0 && gate.minor == 0 && gate.release == 0 && gate.build == 0;
    return none || bIsVersionGreaterThanOrEqualTo(gate.major, gate.minor, gate.release, gate.build);
}

// The canonical form of an existing path; empty when it does not exist.
std::string realPathOf(const std::string& path)
{
    // Given a null buffer, realpath allocates the result with malloc, so it is copied and then
    // freed here. Symbolic links and ".." are resolved on the way.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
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
    // Both values are captured by copy because the guard outlives this call.
    return StatementGuard([procedure, form](const VbError& e) {
        HandleExportError(e);
        switch (form) {
        case ErrorForm::Error:
            LogLine(ErrorLine("(error) ", e, FormTail(procedure, "frmMain")));
            break;
        case ErrorForm::Plain:
            LogLine(ErrorLine("Error ", e, FormTail(procedure, "frmMain")));
            break;
        case ErrorForm::RowWriter:
            LogLine("(error) in " + procedure + " on frmMain:" + e.description);
            break;
        }
    });
}

int32_t PercentOf(int32_t counter, int32_t total)
{
    // A floating-point division by zero would not throw but give infinity or NaN, neither of which
    // fits an int32_t, so the error is raised here.
    if (total <= 0)
        throw VbError(11, "Division by zero");
    // Rounds down: 2 of 3 gives 66. Nothing caps the result, so 3 of 2 gives 150.
    return static_cast<int32_t>(std::floor(static_cast<double>(counter) / total * 100.0));
}

std::string PercentComplete(int32_t counter, int32_t total)
{
    return "[" + vb::Str(PercentOf(counter, total)) + "% complete]";
}

bool NoRows(db::ado::Recordset& rs, StatementGuard& guard)
{
    // A test that fails counts as true, so an unreadable count is treated as no rows.
    return guard.test([&] { return !rs.IsOpen() || rs.RecordCount() < 1; });
}

bool EndOfRows(db::ado::Recordset& rs, StatementGuard& guard)
{
    // A failing Eof also counts as true, which ends a row loop instead of repeating the same error
    // without end.
    return guard.test([&] { return rs.Eof(); });
}

void ShowProgress(const std::string& text)
{
    forms::frmMain().lblCurrentObject->setText(QString::fromStdString(text));
}

std::string FieldText(db::ado::Recordset& rs, const std::string& column)
{
    // Null becomes an empty text. No guard is used here, so a failed read is thrown to the caller.
    const db::Value v = rs.Fields(column).Value();
    return v.isNull() ? std::string() : v.toText();
}

void WriteFields(db::ado::Recordset& source, db::dao::Recordset& target, std::span<const FieldRule> rules,
                 StatementGuard& guard)
{
    for (const FieldRule& rule : rules) {
        // One guard per rule: a field that fails is logged and the next rule still runs. The
        // return below leaves this rule alone, not the loop.
        guard([&] {
            if (!gatePassed(rule.gate))
                return;
            // The kinds differ mainly on Null: Copy passes it on, GuardedCopy leaves the target
            // field untouched, AliasText writes an empty text, and ConvertedAliasText fails in
            // toText, so the field stays unset.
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
                if (!v.isNull())
                    target.Fields(rule.target) = v;
                break;
            }
            case FieldKind::ConvertedAliasText:
                target.Fields(rule.target) = db::Value(strReplaceSlashes(source.Fields(rule.source).Value().toText()));
                break;
            }
        });
    }
}

std::string ResolveRecordingPath(const std::string& streamPath)
{
    const std::string folder = realPathOf(strGetStreamFilesPath());
    if (folder.empty())
        return {};
    std::string path = streamPath;
    // The path is tried as stored first, then joined to the stream folder. No separator is added,
    // so one of the two parts has to bring it.
    if (!fso::FileExists(path))
        path = strGetStreamFilesPath() + path;
    const std::string real = realPathOf(path);
    // Compares resolved paths, so "/streams/../x.wav" does not pass as lying in "/streams". The
    // added slash keeps "/streams2/x.wav" out as well.
    if (real.empty() || !fso::FileExists(real) || real.rfind(folder + "/", 0) != 0)
        return {};
    return path;
}

void PackRecording(db::ado::Recordset& source, db::dao::Recordset& target, const char* field,
                   const RecordingLines& lines, StatementGuard& guard)
{
    db::Value stored;
    guard([&] { stored = source.Fields("StreamPath").Value(); });
    if (stored.isNull() || stored.isEmpty()) {
        guard([&] { LogLine(lines.missing); });
        return;
    }
    guard([&] {
        const std::string streamPath = vb::Trim(stored.toText());
        std::string path = ResolveRecordingPath(streamPath);
        if (!path.empty()) {
            PackWAVFile(path, &target, field);
            LogLine(lines.exported + path);
        } else {
            // Logs the place that was tried: the stored path if a file exists there but was
            // refused, otherwise the joined one.
            const std::string lookedFor = fso::FileExists(streamPath) ? streamPath : strGetStreamFilesPath() + streamPath;
            LogLine(lines.notFound + lookedFor + lines.notFoundTail);
            LogLine(lines.storedAs + streamPath);
        }
    });
}

void EndOnEmptySource(const std::string& message)
{
    ShowErrorMessage(message, false);
    ExitApplication(false);
    // Does not return: it ends the process without running destructors, or throws ProcessExit in
    // test mode. The status is read after ExitApplication has run.
    EndProcess(runExitStatus());
}

void CloseQuietly(db::ado::Recordset& rs)
{
    // Clean-up must not raise a new error, so a failing Close is dropped.
    try {
        if (rs.IsOpen())
            rs.Close();
    } catch (...) {
    }
}

void CloseQuietly(db::dao::Recordset* rs)
{
    try {
        if (rs)
            rs->Close();
    } catch (...) {
    }
}
