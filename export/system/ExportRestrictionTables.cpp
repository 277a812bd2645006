/*
 * Copies two server views into two backup tables, each driven by a list that pairs a backup column
 * with the server column it is read from. One recordset and one guard serve both copies, so a
 * failing statement in either is logged the same way. The tables must go before the patterns: a
 * server with tables but no patterns ends the program in the second copy, after its table rows are
 * stored.
 */
#include "export/system/ExportRestrictionTables.h"

#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/RunLog.h"
#include "export/system/ServerRowCopy.h"
#include "platform/db/Ado.h"

namespace {

const FieldRule kTableFields[] = {
    {"DefaultBlocked", "DefaultBlocked"}, {"DisplayName", "TextName"},         {"MaxDigits", "MaxDigits"},
    {"MinDigits", "MinDigits"},           {"ObjectID", "RestrictionObjectID"},
};

const FieldRule kPatternFields[] = {
    {"Blocked", "Blocked"},
    {"NumberPattern", "NumberPattern"},
    {"RestrictionTableObjectID", "ParentObjectID"},
    {"SequenceNumber", "Index"},
};

} // namespace

void ExportRestrictionTables()
{
    // This step's error lines carry no error number.
    StatementGuard guard([](const VbError& e) {
        HandleExportError(e);
        LogLine("(error) (" + e.description + FormTail("ExportRestrictionTables", "frmMain"));
    });
    db::ado::Recordset rs;
    CopyServerRows(rs,
                   {"select DefaultBlocked, MaxDigits, MinDigits, RestrictionObjectID, TextName FROM "
                    "vw_RestrictionTable",
                    "RestrictionTables", kTableFields,
                    "No restriction tables found in the local database!  Run Tallyscan prior to running export."},
                   guard);
    // Index is a reserved word in SQL, hence the brackets; the field list still looks it up as
    // plain Index.
    CopyServerRows(rs,
                   {"select Blocked, [Index], NumberPattern, ParentObjectID FROM vw_RestrictionPattern",
                    "RestrictionPatterns", kPatternFields,
                    "No restriction patterns found in the local database!  Run Tallyscan prior to running export."},
                   guard);
}
