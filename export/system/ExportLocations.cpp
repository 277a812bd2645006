/*
 * Copies the server's locations into the backup by handing CopyServerRows the query, the target
 * table, the column pairs and the message for an empty result.
 */
#include "export/system/ExportLocations.h"

#include "export/system/ServerRowCopy.h"
#include "platform/db/Ado.h"

namespace {

// The query already renames the server's columns, so both names in each pair agree.
const FieldRule kLocationFields[] = {
    {"DisplayName", "DisplayName"},
    {"ObjectID", "ObjectID"},
    {"DTMFAccessID", "DTMFAccessID"},
    {"Alias", "Alias"},
};

} // namespace

void ExportLocations()
{
    StatementGuard guard = StepGuard("ExportLocations");
    db::ado::Recordset rs;
    CopyServerRows(
        rs,
        {"select TextName as DisplayName, Alias, LocationObjectID as ObjectID, DTMFAccessID from vw_Location",
         "Locations", kLocationFields,
         "No location objects found in the local database!  Run Tallyscan prior to running export."},
        guard);
}
