/*
 * Fills two backup tables from one server view, in two passes that share a recordset and a guard.
 * The pass for names and ids comes first and carries the message that ends the program on an empty
 * source, which lets the full pass go without one.
 */
#include "export/system/ExportSchedules.h"

#include "export/system/ServerRowCopy.h"
#include "platform/db/Ado.h"

namespace {

const FieldRule kScheduleFields[] = {
    {"DisplayName", "DisplayName"},
    {"ObjectID", "ObjectID"},
};

// ObjectID is read from ScheduleObjectID here because the second select takes the view's own
// column names; the first select renames that column, so its list reads ObjectID.
const FieldRule kOlvaneScheduleFields[] = {
    {"ObjectID", "ScheduleObjectID"},
    {"DisplayName", "DisplayName"},
    {"IgnoreHolidays", "IgnoreHolidays"},
    {"Sunday", "Sunday"},
    {"Monday", "Monday"},
    {"Tuesday", "Tuesday"},
    {"Wednesday", "Wednesday"},
    {"Thursday", "Thursday"},
    {"Friday", "Friday"},
    {"Saturday", "Saturday"},
};

} // namespace

void ExportSchedules()
{
    StatementGuard guard = StepGuard("ExportSchedules");
    db::ado::Recordset rs;
    CopyServerRows(rs,
                   {"select DisplayName, ScheduleObjectID as ObjectID from vw_Schedule", "Schedules", kScheduleFields,
                    "No schedules found in the local database!  Run Tallyscan prior to running export."},
                   guard);
    // The same view again, whole: the first pass has shown that it is not empty.
    CopyServerRows(rs, {"select * from vw_Schedule", "OlvaneSchedules", kOlvaneScheduleFields, nullptr}, guard);
}
