#pragma once
// The row writer of export step 12: one subscriber of the server into one new row of the
// backup table Subscribers, with its version-dependent settings, its clock mode and time
// zone filled in from the system-wide values when it has none, and its recorded name.

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Adds one row to rsSubscribers from the vw_Subscriber row on which rsSource stands and
// stores it. The columns of newer servers are written only from their version on
// (5.0.0.1, 4.2.0.1, 4.1.0.1, 4.0.5.0, 4.0.4.0); a Null ClockMode gives ClockMode -1 and
// IsClockMode24Hour Use24HourDefault; an empty TimezoneID gives lLocalTimeZoneHash. With
// "Include Voice Names" ticked the recording that StreamPath names (inside the server's
// stream-files folder only) is packed into VoiceName, with its log lines; otherwise
// "      Skipping voice name". Each statement is guarded: a failure is logged as "(error)
// in AddSubscriberToMDBFile on frmMain:<description>", a column that fails stays unset and
// the row is still stored. Neither record set is moved or closed.
void AddSubscriberToMDBFile(db::ado::Recordset& rsSource, db::dao::Recordset& rsSubscribers);
