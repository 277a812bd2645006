/*
 * Copies greetings from the server into the MessagingRules table. ExportMessagingRules opens the
 * target and lets ExportInTwoModes choose between exportAll, with one query over all eligible
 * handlers, and exportSelected, with one parameterised query for each chosen handler. Both hand
 * the current row to writeGreeting, which logs it and leaves the storing, recording included, to
 * AddMessagingRuleToMDBFile. The expiry condition is repeated in both query texts and in both
 * halves of the Union, so a change to it has to be made in all three places.
 */
#include "export/handlers/ExportMessagingRules.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/handlers/AddMessagingRuleToMDBFile.h"
#include "export/handlers/HandlerRuleRows.h"
#include "export/run/ExportStepFrame.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>
#include <string>

namespace {

// The greetings in force or recorded of the subscribers' primary handlers, then of the
// system handlers, each behind its owner's isprimary.
const char* const kActiveGreetings =
    "select vw_CallHandler.isprimary, vw_messagingrule.* from vw_messagingrule INNER JOIN vw_callhandler "
    "on vw_messagingrule.parentobjectid=vw_callhandler.CallHandlerObjectId "
    "inner join vw_subscriber "
    "on vw_subscriber.callhandlerobjectid=vw_callhandler.CallHandlerObjectId "
    "where vw_subscriber.SubscriberType in (1,3) AND (vw_messagingrule.TimeExpires IS NULL or "
    "vw_messagingrule.TimeExpires >= GETDATE() or vw_messagingrule.StreamPath IS NOT NULL) "
    "Union "
    "select vw_CallHandler.isprimary,vw_messagingrule.* from vw_messagingrule INNER JOIN vw_callhandler "
    "on vw_messagingrule.parentobjectid=vw_callhandler.CallHandlerObjectId "
    "Where vw_callhandler.IsPrimary = 0 AND (vw_messagingrule.TimeExpires IS NULL or vw_messagingrule.TimeExpires "
    ">= GETDATE() or vw_messagingrule.StreamPath IS NOT NULL)";

// The same greetings of one handler; its object id is the one parameter.
const char* const kHandlerGreetings =
    "select vw_CallHandler.isprimary, vw_messagingrule.* from vw_messagingrule INNER JOIN vw_callhandler "
    "on vw_messagingrule.parentobjectid=vw_callhandler.CallHandlerObjectId "
    "where vw_callhandler.CallHandlerObjectID = ? AND (vw_messagingrule.TimeExpires IS NULL or "
    "vw_messagingrule.TimeExpires >= GETDATE() or vw_messagingrule.StreamPath IS NOT NULL)";

void writeGreeting(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    // A Null alias cannot be joined into the line: the error line takes its place.
    guard([&] {
        // The whole text is joined before LogLine is called, so a Null in either alias leaves no
        // half-written line. The guard ends with this statement, and the greeting is stored all
        // the same.
        LogLine("    Greeting: " + rs.Fields("Alias").Value().toText() +
                " greeting owner alias=" + rs.Fields("ParentAlias").Value().toText());
    });
    AddMessagingRuleToMDBFile(rs, rsRules);
}

void exportAll(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    LogDebug("[debug] Exporting message rules in briefcase mode");
    // GETDATE() makes the server's clock decide what has expired. An expired greeting still passes
    // when its StreamPath is not Null. Union drops duplicates, so a handler that satisfies both
    // halves does not yield its greetings twice.
    guard([&] { OpenServerQuery(rs, kActiveGreetings); });
    ExportCountedRows(rs, guard, "(error) Could not find any active messaging rules in the local database",
                      " active messaging rule entries found in the local database - exporting",
                      [&] { writeGreeting(rs, rsRules, guard); });
}

void exportSelected(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    LogDebug("[debug] Exporting message rules in hot mode");
    // The loop over the chosen handlers lies in ExportChosenHandlerRows, which gets the text for
    // an empty list, the start of the line logged for each handler, the query and the callback.
    // The callback reads rs at its current row.
    ExportChosenHandlerRows(rs, guard,
                            "    No call handlers or users found in the hot mode dependency list so there's no "
                            "messaging rule data to include.",
                            "        Exporting greetings for:", kHandlerGreetings,
                            [&] { writeGreeting(rs, rsRules, guard); });
}

} // namespace

void ExportMessagingRules()
{
    StatementGuard guard = StepGuard("ExportMessagingRules", ErrorForm::Plain);
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsRules;

    // On failure the error is logged and rsRules stays empty; the mode routine is still started
    // through ExportInTwoModes.
    guard([&] { rsRules = vb::Obj(dbBackup).OpenRecordset("MessagingRules"); });
    ExportInTwoModes(rs, rsRules, exportAll, exportSelected, guard);
}
