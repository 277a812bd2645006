#include "export/handlers/ExportRoutingRules.h"

#include "export/base/Globals.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/run/FieldReaders.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>
#include <string>

namespace {

// The fields of RoutingRules in write order; ActionObjectID, derived, goes between them.
const FieldRule kActionField[] = {
    {"Action", "Action"},
};
const FieldRule kRuleFields[] = {
    {"ActionObjectType", "ActionObjectType", FieldKind::GuardedCopy},
    {"Condition", "Condition"},
    {"DisplayName", "DisplayName"},
    {"Flags", "flags"},
    {"Language", "Language", FieldKind::NullSafeText},
    {"ObjectID", "RoutingRuleObjectID"},
    {"RuleIndex", "RuleIndex"},
    {"State", "State"},
    {"Target", "Target"},
    {"Type", "Type"},
};

void copyRules(db::ado::Recordset& rs, db::dao::Recordset& rsRules, StatementGuard& guard)
{
    ForEachRow(rs, guard, Yield::EachRow, [&] {
        guard([&] { rsRules.AddNew(); });
        WriteFields(rs, rsRules, kActionField, guard);

        // The object a rule sends calls to is kept in braces; an id that holds a brace
        // anywhere is taken as it is, and no id stays an empty text.
        std::string strActionObjectID;
        guard([&] { strActionObjectID = strAvoidNull(rs, "ActionObjectID"); });
        if (!strActionObjectID.empty() && strActionObjectID.find('{') == std::string::npos)
            strActionObjectID = "{" + strActionObjectID + "}";
        guard([&] { rsRules.Fields("ActionObjectID") = db::Value(strActionObjectID); });

        WriteFields(rs, rsRules, kRuleFields, guard);
        guard([&] { rsRules.Update(); });
    });
}

} // namespace

void ExportRoutingRules()
{
    StatementGuard guard = StepGuard("ExportRoutingRules");
    db::ado::Recordset rs;
    std::unique_ptr<db::dao::Recordset> rsRules;

    guard([&] { OpenServerQuery(rs, "select * from vw_Rule"); });
    if (NoRows(rs, guard))
        EndOnEmptySource("No routing rules found in the local database!  Run Tallyscan prior to running export.");

    guard([&] { rsRules = vb::Obj(dbBackup).OpenRecordset("RoutingRules"); });
    // Without its table no rule can be stored; the error line above says why.
    if (rsRules)
        copyRules(rs, *rsRules, guard);

    guard([&] { rs.Close(); });
    if (rsRules)
        guard([&] { rsRules->Close(); });
}
