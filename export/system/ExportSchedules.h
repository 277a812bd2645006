#pragma once
// Export step 5: every schedule of the server into two tables of the backup database:
// Schedules (each schedule's name and object id) and OlvaneSchedules (the whole schedule,
// its holiday setting and one column per weekday). Runs in every mode and always exports
// every schedule: a hot-mode run and a limited backup have no selection for it.

// Reads vw_Schedule twice: first its DisplayName and ScheduleObjectID (as ObjectID) into
// Schedules, then every column into OlvaneSchedules (ObjectID from ScheduleObjectID,
// DisplayName, IgnoreHolidays, Sunday to Saturday), every field as the server holds it (a
// Null stays Null). Each statement is guarded: a failure is logged as "(error)  <number>
// (<description>) in procedure ExportSchedules of Form frmMain" and the step goes on. A
// server without any schedule (or whose vw_Schedule cannot be read) is damaged: the step
// shows "No schedules found in the local database!  Run Tallyscan prior to running
// export." (unless the run is silent; never logged by the step) and ends the program
// before either table has a row.
void ExportSchedules();
