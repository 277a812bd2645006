/*
 * Keeps the list of objects to export in the ObjectsToBackup table, through ADO record sets that
 * each function opens on strBackupConnectString and closes again. Both writers first ask a lookup
 * whether the object is there and then insert through one shared helper, so a refused object
 * leaves the table untouched. The only state held outside the table is the count of chosen
 * subscribers that could not be listed, which is reported later.
 */
#include "export/run/ObjectsToBackup.h"

#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "platform/db/Ado.h"

namespace {

constexpr size_t kShortestObjectId = 10;

// Values are bound to the ? marks in order, so ids need no quoting in the SQL text.
bool anyRow(const std::string& sql, const std::vector<db::Value>& parameters)
{
    db::ado::Recordset rs;
    rs.Open(sql, strBackupConnectString, db::ado::adOpenKeyset, db::ado::adLockReadOnly, db::ado::adCmdUnspecified,
            parameters);
    // A record set that stands at its end right after opening has no rows; this must be read
    // before Close.
    const bool found = !rs.Eof();
    rs.Close();
    return found;
}

void addRow(const std::string& objectId, const db::Value& subscriberObjectId, const std::string& displayName,
            BackupObjectType type, bool selected)
{
    db::ado::Recordset rs;
    // The query serves only as a target for AddNew, and the optimistic lock is what makes the
    // record set writable.
    rs.Open("SELECT * FROM ObjectsToBackup", strBackupConnectString, db::ado::adOpenKeyset, db::ado::adLockOptimistic);
    rs.AddNew();
    rs.Fields("ObjectID") = db::Value(objectId);
    rs.Fields("SubscriberObjectID") = subscriberObjectId;
    rs.Fields("DisplayName") = db::Value(displayName);
    rs.Fields("ObjectType") = db::Value(static_cast<int32_t>(type));
    rs.Fields("Selected") = db::Value(selected);
    rs.Update();
    rs.Close();
}

} // namespace

bool bObjectIsListedForBackup(const std::string& objectId)
{
    return anyRow("SELECT ObjectID FROM ObjectsToBackup WHERE ObjectID=?", {db::Value(objectId)});
}

bool bSubscriberIsListedForBackup(const std::string& subscriberObjectId)
{
    return anyRow("SELECT ObjectID FROM ObjectsToBackup WHERE ObjectType=? AND SubscriberObjectID=?",
                  {db::Value(static_cast<int32_t>(BackupObjectType::Subscriber)), db::Value(subscriberObjectId)});
}

bool AddChosenSubscriberForBackup(const std::string& callHandlerObjectId, const std::string& subscriberObjectId,
                                  const std::string& alias)
{
    // The two writers guard on different columns: this one on SubscriberObjectID among subscriber
    // rows, the dependency writer on ObjectID across all types.
    if (bSubscriberIsListedForBackup(subscriberObjectId))
        return false;
    addRow(callHandlerObjectId, db::Value(subscriberObjectId), alias, BackupObjectType::Subscriber, true);
    return true;
}

bool AddDependencyForBackup(const std::string& objectId, const std::string& displayName, BackupObjectType type,
                            const std::string& subscriberObjectId)
{
    // The length test comes first, so a short id costs no query. Trimming serves that test alone;
    // the lookup and the stored row use the id as passed.
    if (vb::Trim(objectId).size() < kShortestObjectId || bObjectIsListedForBackup(objectId))
        return false;
    addRow(objectId, subscriberObjectId.empty() ? db::Value::null() : db::Value(subscriberObjectId), displayName, type,
           false);
    return true;
}

int32_t lChosenSubscribersNotListed = 0;

void ReportChosenSubscribersNotListed()
{
    if (lChosenSubscribersNotListed <= 0)
        return;
    LogLine("(error) " + std::to_string(lChosenSubscribersNotListed) +
            " of the subscribers chosen for this backup could not be written to ObjectsToBackup and are not in it");
    // Three missing subscribers give one log line but three counted objects. The counter is not
    // reset, so a second call would report them again.
    for (int32_t i = 0; i < lChosenSubscribersNotListed; ++i)
        CountObjectLeftOut();
}

int32_t CountObjectsListedForBackup(BackupObjectType type)
{
    db::ado::Recordset rs;
    rs.Open("SELECT COUNT(*) AS Listed FROM ObjectsToBackup WHERE ObjectType=?", strBackupConnectString,
            db::ado::adOpenKeyset, db::ado::adLockReadOnly, db::ado::adCmdUnspecified,
            {db::Value(static_cast<int32_t>(type))});
    // COUNT(*) returns one row even when nothing matches, so no end test is needed before reading
    // it.
    const db::Value count = rs.Fields("Listed").Value();
    rs.Close();
    return static_cast<int32_t>(count.toLong());
}
