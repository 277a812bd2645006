#pragma once
// What the rule steps of the call handlers (menu entries, greetings, transfer rules)
// share: the counted full export, the ObjectsToBackup selection of the handlers a
// hot-mode run or a limited backup exports, and the loops over that selection and over a
// handler's rows.

#include <functional>
#include <string>

class StatementGuard;
namespace db::ado {
class Recordset;
}

// Opens rsObjects on the ObjectsToBackup rows that the user chose (Selected true) of
// type 1 (a subscriber, whose ObjectID is its primary call handler) or 3 (a call
// handler); objects listed only as dependencies are left out. A failure goes to the guard
// and leaves rsObjects closed.
void OpenSelectedHandlers(db::ado::Recordset& rsObjects, StatementGuard& guard);

// Calls exportObject once per row of rsObjects, in the order returned, with rsObjects
// standing on that row. A list that cannot move on ends the loop.
void ForEachSelectedHandler(db::ado::Recordset& rsObjects, StatementGuard& guard,
                            const std::function<void()>& exportObject);

// Opens rs on the server query whose one parameter is the ObjectID of the selection row
// on which rsObjects stands. A failure goes to the guard and leaves rs closed.
void OpenHandlerRows(db::ado::Recordset& rs, db::ado::Recordset& rsObjects, const char* query, StatementGuard& guard);

// The hot-mode export of a rule step: without a chosen handler, logs noSelection; else
// for each chosen handler in turn logs exportingFor followed by its DisplayName (trimmed,
// "" for Null) and calls exportRow once per row that query returns for it on rs.
void ExportChosenHandlerRows(db::ado::Recordset& rs, StatementGuard& guard, const std::string& noSelection,
                             const std::string& exportingFor, const char* query,
                             const std::function<void()>& exportRow);

// The full export of a rule step on the open result set rs: without a row, logs
// noRows; else logs six blanks, the row count (with its sign blank) and countTail, and
// calls exportRow once per row after showing the label "[ <percent>% complete]".
void ExportCountedRows(db::ado::Recordset& rs, StatementGuard& guard, const std::string& noRows,
                       const std::string& countTail, const std::function<void()>& exportRow);

// Calls exportRow once per row of rs from the first, with rs standing on that row, moving
// on after each and then yielding to the window. Nothing happens for a result set that
// is closed or empty; one that cannot move on ends the loop.
void ForEachRow(db::ado::Recordset& rs, StatementGuard& guard, const std::function<void()>& exportRow);
