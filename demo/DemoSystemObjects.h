#pragma once
// The system objects of the demo server: classes of service, locations, schedules and
// restriction tables with their number patterns, as every installation has them, with
// the awkward cases a real server shows (Nulls, blanks around names, very long texts,
// patterns that do not arrive in their order). The ids are those that subscribers
// (COSObjectID, LocationObjectID) and call handlers (ScheduleObjectName) name.

struct sqlite3;

namespace demo {

// Writes vw_COS, vw_Location, vw_Schedule, vw_RestrictionTable and vw_RestrictionPattern.
// Throws std::runtime_error with SQLite's message when a row is refused.
void writeSystemObjects(sqlite3* db);

} // namespace demo
