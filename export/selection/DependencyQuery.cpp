/*
 * Builds and runs one SQL query that finds what a chosen object points at. Each kind of object
 * maps to a list of branches, each branch becomes one SELECT with one placeholder, and the SELECTs
 * are joined by UNION. ReadDependencies walks the same list a second time to bind the ids, so text
 * and parameters agree only as long as both use branchesOf in its order.
 */
#include "export/selection/DependencyQuery.h"

#include "export/base/Globals.h"
#include "platform/db/Ado.h"

namespace {

// What a branch leads to, and which of the chosen object's ids it filters on.
enum class Leads { ToHandler, ToSubscriber };
// A subscriber is known by two ids, its call handler's and its own; this tells which of them a
// branch's placeholder receives.
enum class Key { ObjectId, SubscriberObjectId };

// One reference: the view that holds it, the column that points at the referenced
// object, and the column that holds the chosen object's id.
struct Branch
{
    Leads leads;
    const char* view;
    const char* pointer;
    const char* keyColumn;
    Key key;
};

// In these initialisers the pointer column comes before the key column. Both are plain text, so
// swapping them would still compile and would search in the wrong direction.
constexpr Branch kMenuEntries{Leads::ToHandler, "vw_MenuEntry", "DestinationObjectID", "ParentObjectID", Key::ObjectId};
constexpr Branch kGreetingRules{Leads::ToHandler, "vw_MessagingRule", "DestinationObjectID", "ParentObjectID",
                                Key::ObjectId};
constexpr Branch kAfterMessage{Leads::ToHandler, "vw_CallHandler", "AfterMessageObjectID", "CallHandlerObjectID",
                               Key::ObjectId};
// The exit action is held in the subscriber's own row, so unlike the other branches it is filtered
// by the subscriber's id.
constexpr Branch kExitAction{Leads::ToHandler, "vw_Subscriber", "ExitObjectID", "SubscriberObjectID",
                             Key::SubscriberObjectId};
constexpr Branch kOwner{Leads::ToSubscriber, "vw_CallHandler", "AdministratorObjectID", "CallHandlerObjectID",
                        Key::ObjectId};
constexpr Branch kRecipient{Leads::ToSubscriber, "vw_CallHandler", "RecipientObjectID", "CallHandlerObjectID",
                            Key::ObjectId};

// The order of each list fixes the order of the placeholders. For Subscriber the bound values are
// objectId three times, then subscriberObjectId.
std::vector<Branch> branchesOf(DependencySource source)
{
    switch (source) {
    case DependencySource::Subscriber:
        return {kMenuEntries, kGreetingRules, kAfterMessage, kExitAction};
    case DependencySource::CallHandler:
        return {kMenuEntries, kGreetingRules, kAfterMessage, kOwner, kRecipient};
    case DependencySource::NameLookupHandler: {
        std::vector<Branch> actions;
        // The four actions are columns of the same row, so the same id is bound four times. Two
        // actions leading to the same handler give one row, since UNION drops duplicates.
        for (const char* action : {"ExitObjectID", "NoInputObjectID", "NoSelectionObjectID", "ZeroObjectID"})
            actions.push_back(
                {Leads::ToHandler, "vw_NameLookupHandler", action, "NameLookupHandlerObjectID", Key::ObjectId});
        return actions;
    }
    case DependencySource::InterviewHandler:
        return {{Leads::ToHandler, "vw_InterviewHandler", "AfterMessageObjectID", "InterviewHandlerObjectID",
                 Key::ObjectId},
                {Leads::ToSubscriber, "vw_InterviewHandler", "RecipientObjectID", "InterviewHandlerObjectID",
                 Key::ObjectId}};
    }
    return {};
}

// The names in a branch are the program's own constants; only the ids are values.
std::string branchText(const Branch& b)
{
    const std::string from = std::string(" FROM ") + b.view + " s";
    const std::string where = std::string(" WHERE s.") + b.keyColumn + " = ?";
    // For kAfterMessage this reads: from vw_CallHandler s, join vw_Handler h on h.ObjectID =
    // s.AfterMessageObjectID, where s.CallHandlerObjectID = ?. The inner join drops a reference
    // that is Null or matches no handler.
    if (b.leads == Leads::ToHandler)
        return "SELECT h.ObjectType AS ObjectType, h.ObjectID AS ObjectID, h.Alias AS Alias" + from +
               " JOIN vw_Handler h ON h.ObjectID = s." + b.pointer + where + " AND h.ObjectType IN (1, 3, 5, 6)";
    // The column names and their order match the handler form, as UNION pairs columns by position.
    // The type is a constant because this join yields only subscribers.
    return "SELECT 3 AS ObjectType, u.CallHandlerObjectID AS ObjectID, u.Alias AS Alias" + from +
           " JOIN vw_Subscriber u ON u.SubscriberObjectID = s." + b.pointer + where;
}

} // namespace

std::string DependencyQueryText(DependencySource source)
{
    std::string sql;
    for (const Branch& b : branchesOf(source))
        sql += (sql.empty() ? "" : " UNION ") + branchText(b);
    return sql;
}

std::vector<DependencyRow> ReadDependencies(DependencySource source, const std::string& objectId,
                                            const std::string& subscriberObjectId)
{
    std::vector<db::Value> parameters;
    // One value per branch, even when the id repeats, because each placeholder takes its own value
    // by position.
    for (const Branch& b : branchesOf(source))
        parameters.emplace_back(b.key == Key::ObjectId ? objectId : subscriberObjectId);

    db::ado::Recordset rs;
    rs.CursorLocation = db::ado::adUseClient;
    rs.Open(DependencyQueryText(source), strServerConnectString, db::ado::adOpenKeyset, db::ado::adLockReadOnly,
            db::ado::adCmdUnspecified, parameters);
    std::vector<DependencyRow> rows;
    for (; !rs.Eof(); rs.MoveNext()) {
        DependencyRow row;
        row.objectType = rs.Fields("ObjectType").Value().toLong();
        // A Null id leaves objectId without a value, so callers can tell it from an empty text; a
        // Null alias below becomes empty text instead.
        if (const db::Value id = rs.Fields("ObjectID").Value(); !id.isNull())
            row.objectId = id.toText();
        const db::Value alias = rs.Fields("Alias").Value();
        row.alias = alias.isNull() ? std::string() : alias.toText();
        rows.push_back(std::move(row));
    }
    rs.Close();
    return rows;
}
