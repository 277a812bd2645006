/*
 * Writes rows to ObjectsToBackup and reads single backup columns, both through the run's open
 * dbBackup. Reading builds on the inherited backupRows, valueOf and comparable.
 */
#include "export/testing/ListsAndHandlersTestFixture.h"

#include "export/base/Globals.h"
#include "platform/db/Dao.h"

const std::string ListsAndHandlersTestFixture::kTallyscanAdvice =
    ". It's best to run Tallyscan with the optional WAV file cleanup option prior to exporting data with VELKAR, "
    "however this will not cause any problems with the backup.";

void ListsAndHandlersTestFixture::listObject(const db::Value& objectId, int objectType, bool selected) const
{
    // Every row gets the same display name, so tests must tell listed objects apart by ObjectID.
    dbBackup->Execute(
        "INSERT INTO ObjectsToBackup (ObjectID, DisplayName, ObjectType, Selected) VALUES (?, ?, ?, ?)",
        {objectId, db::Value(std::string("listed object")), db::Value(int32_t{objectType}), db::Value(selected)});
}

std::vector<std::string> ListsAndHandlersTestFixture::column(const std::string& table, const std::string& name) const
{
    std::vector<std::string> values;
    // Repeated values stay, one entry per row, so positions match those of backupRows.
    for (const Row& row : backupRows(table))
        values.push_back(comparable(valueOf(row, name)));
    return values;
}
