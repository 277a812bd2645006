/*
 * Copies the server's classes of service into the backup table COS by giving CopyServerRows a
 * query, a table, the field rules and the message for an empty server.
 */
#include "export/system/ExportCOS.h"

#include "export/system/ServerRowCopy.h"
#include "platform/db/Ado.h"

namespace {

const FieldRule kCOSFields[] = {
    {"XferRestrictionObjectID", "XferRestrictionObjectID"},
    {"FaxRestrictionObjectID", "FaxRestrictionObjectID"},
    {"OutcallRestrictionObjectID", "OutcallRestrictionObjectID"},
    {"DisplayName", "DisplayName"},
    {"ObjectID", "ObjectID"},
    {"Alias", "Alias"},
};

} // namespace

void ExportCOS()
{
    StatementGuard guard = StepGuard("ExportCOS");
    db::ado::Recordset rs;
    // The query renames TextName and COSObjectID, since the field rules read them as DisplayName
    // and ObjectID.
    CopyServerRows(rs,
                   {"select TextName as DisplayName, COSObjectID as ObjectID, Alias, XferRestrictionObjectID, "
                    "FaxRestrictionObjectID, OutcallRestrictionObjectID from vw_COS",
                    "COS", kCOSFields,
                    "No COS objects found in the local database!  Run Tallyscan prior to running export."},
                   guard);
}
