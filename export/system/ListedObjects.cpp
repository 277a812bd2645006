/*
 * Turns rows of ObjectsToBackup into work for a caller's callback and, for listed handlers, into
 * one server query per id. ForEachListedObject picks the rows and hands over each id;
 * ExportListedHandler takes such an id, asks the server for it and calls write for a single match.
 * Both close their recordset on each return path.
 */
#include "export/system/ListedObjects.h"

#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/run/ExportStepFrame.h"
#include "export/services/Utilities.h"
#include "export/system/RowWalk.h"
#include "platform/db/Ado.h"

bool ForEachListedObject(int objectType, bool chosenOnly, const std::string& noneListed,
                         const std::function<void()>& beforeFirst, const std::function<void(const db::Value&)>& body,
                         StatementGuard& guard)
{
    // A row whose Selected is Null also drops out of the chosen rows, since Null<>0 is not true in
    // SQL.
    const std::string sql =
        chosenOnly ? "SELECT * FROM ObjectsToBackup WHERE Selected<>0 AND ObjectType=" + std::to_string(objectType)
                   : "SELECT * FROM ObjectsToBackup WHERE ObjectType=" + vb::Str(objectType);
    const char* column = objectType == kListedSubscriber ? "SubscriberObjectID" : "ObjectID";
    db::ado::Recordset rsObjects;
    guard([&] { OpenBackupQuery(rsObjects, sql); });
    if (NoRows(rsObjects, guard)) {
        guard([&] { LogLine(noneListed); });
        CloseQuietly(rsObjects);
        return false;
    }
    if (beforeFirst)
        beforeFirst();
    ForEachRow(
        rsObjects,
        [&] {
            // Starts as null for each row, so a failed read hands body a null id and not the id of
            // the row before.
            db::Value objectId = db::Value::null();
            guard([&] { objectId = rsObjects.Fields(column).Value(); });
            body(objectId);
        },
        Yield::Never, guard);
    CloseQuietly(rsObjects);
    return true;
}

void ForEachChosenSubscriber(const std::function<void(const db::Value&)>& body, StatementGuard& guard)
{
    ForEachListedObject(kListedSubscriber, true, "    No subscribers found in the hot mode dependency list.", {}, body,
                        guard);
}

void ExportListedHandler(db::ado::Recordset& rs, const std::string& perObjectQuery, const db::Value& objectId,
                         const ListedHandlerLines& lines, const std::function<void()>& write, StatementGuard& guard)
{
    // A null id becomes empty text, so the log line then ends with the message itself.
    const std::string shownId = objectId.isNull() ? std::string() : objectId.toText();
    guard([&] { OpenServerQuery(rs, perObjectQuery, {objectId}); });
    if (NoRows(rs, guard)) {
        guard([&] { LogLine(lines.noneFound + shownId); });
    } else if (guard.test([&] { return rs.RecordCount() > 1; })) {
        guard([&] { LogLine(lines.manyFound + shownId); });
    } else {
        write();
        guard([] { YieldProcessing(); });
    }
    CloseQuietly(rs);
}
