#pragma once
// The row writer of export step 15: one greeting (messaging rule) of the server into one
// new row of the backup table MessagingRules.

namespace db::ado {
class Recordset;
}
namespace db::dao {
class Recordset;
}

// Adds one row to rsRules from the server row on which rs stands (the owner handler's
// isprimary followed by the columns of vw_messagingrule), fills it, packs the greeting's
// recording into Greeting when the owner is a system call handler and "Include
// Greetings" of the call handler options is checked, or a subscriber's primary handler
// and "Include Greetings" of the subscriber options is checked (an owner whose isprimary
// is Null is neither), and stores the row. Each statement is guarded: a failure is logged
// as "(error) in AddMessagingRuleToMDBFile on frmMain:" with the description, a field
// that fails stays unassigned and the row is still stored. rs is not moved.
void AddMessagingRuleToMDBFile(db::ado::Recordset& rs, db::dao::Recordset& rsRules);
