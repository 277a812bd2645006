/*
 * Copies the transfer rules of call handlers from vw_contactrule into the backup table
 * ContactRules. ExportContactRules opens that table and hands it to ExportInTwoModes with
 * exportAll, which reads the rules in one query, and exportSelected, which uses a query for one
 * handler at a time. Both pass writeRule as the action for a source row, and it stores one new row
 * per call. They share rs, so writeRule relies on rs standing on the rule to copy.
 */
#include "export/handlers/ExportContactRules.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/handlers/HandlerRuleRows.h"
#include "export/run/ExportStepFrame.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>
#include <string>

namespace {

// Servers have PlayTransferWaitPrompt from version 4.1.0.1 on.
constexpr VersionGate kFourOneZeroOne = {4, 1, 0, 1};

// Each entry pairs the names a column has in the two tables; they differ where one says Xfer and
// the other Transfer, as in XFerRings and TransferRings. Entries with names alone use the default
// kind and state no version.
const FieldRule kContactRuleFields[] = {
    {"PlayTransferWaitPrompt", "PlayTransferWaitPrompt", FieldKind::Copy, kFourOneZeroOne},
    {"Alias", "Alias"},
    {"Action", "Action"},
    {"Extension", "Extension"},
    {"PlayWhat", "PlayWhat"},
    {"RNAAction", "RNAAction"},
    {"SwitchID", "SwitchID"},
    {"TimeExpires", "TimeExpires"},
    {"XferAnnounce", "TransferAnnounce"},
    {"XferConfirm", "TransferConfirm"},
    {"XFerDTDetect", "TransferDtDetect"},
    {"XFerHoldingMode", "TransferHoldingMode"},
    {"XferIntroduce", "TransferIntroduce"},
    {"XFerRings", "TransferRings"},
    {"XFerScreening", "TransferScreening"},
    {"XFerType", "TransferType"},
    {"ParentObjectID", "ParentObjectID"},
};

// The rules of the subscribers' primary handlers, then of the system handlers.
const char* const kTransferRules = "select vw_contactrule.* from vw_contactrule INNER JOIN vw_callhandler "
                                   "on vw_contactrule.parentobjectid=vw_callhandler.CallHandlerObjectId "
                                   "inner join vw_subscriber "
                                   "on vw_subscriber.callhandlerobjectid=vw_callhandler.CallHandlerObjectId "
                                   "where vw_subscriber.SubscriberType in (1,3) "
                                   "Union "
                                   "select vw_contactrule.* from vw_contactrule INNER JOIN vw_callhandler "
                                   "on vw_contactrule.parentobjectid=vw_callhandler.CallHandlerObjectId "
                                   "Where vw_callhandler.IsPrimary = 0";

// The rules of one handler; its object id is the one parameter.
const char* const kHandlerTransferRules = "select vw_contactrule.* from vw_contactrule INNER JOIN vw_callhandler "
                                          "on vw_contactrule.parentobjectid=vw_callhandler.CallHandlerObjectId "
                                          "where vw_callhandler.callhandlerobjectid = ?";

// AddNew must come first and Update last, because DAO keeps the new row in a buffer and drops it
// without Update. Each step is guarded by itself, so a field that fails does not stop the row from
// being stored.
void writeRule(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    guard([&] { rsRules.AddNew(); });
    WriteFields(rs, rsRules, kContactRuleFields, guard);
    guard([&] { rsRules.Update(); });
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    // Union removes equal rows, so a rule is written once even if both halves find it, as for a
    // handler with IsPrimary 0 that a type 1 subscriber points to.
    guard([&] { OpenServerQuery(rs, kTransferRules); });
    ExportCountedRows(rs, guard, "(warning) No active transfer rules found in local database.",
                      " active transfer rule entries found in the local database - exporting",
                      [&] { writeRule(rs, rsRules, guard); });
}

// The query for one handler tests neither subscriber type nor IsPrimary, so the same text serves
// subscribers and system handlers.
void exportSelected(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    ExportChosenHandlerRows(
        rs, guard, "    No subscribers or call handlers set to be backed up in hot mode - skipping contact rules.",
        "        Exporting contact rules for:", kHandlerTransferRules, [&] { writeRule(rs, rsRules, guard); });
}

} // namespace

void ExportContactRules()
{
    StatementGuard guard = StepGuard("ExportContactRules", ErrorForm::Plain);
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsRules;

    // rsRules stays null if the table cannot be opened. The pointer itself is passed on, while
    // exportAll and exportSelected take a reference and must not be reached without a table.
    guard([&] { rsRules = vb::Obj(dbBackup).OpenRecordset("ContactRules"); });
    ExportInTwoModes(rs, rsRules, exportAll, exportSelected, guard);
}
