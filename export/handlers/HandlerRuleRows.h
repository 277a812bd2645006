#pragma once
// What the rule steps of the call handlers (menu entries, greetings, transfer rules)
// share: the counted full export, the ObjectsToBackup selection of the handlers a
// hot-mode run or a limited backup exports, and the export of the chosen handlers' rows.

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

// Opens rs on the server query whose one parameter is the ObjectID of the selection row
// on which rsObjects stands. A failure goes to the guard and leaves rs closed.
void OpenHandlerRows(db::ado::Recordset& rs, db::ado::Recordset& rsObjects, const char* query, StatementGuard& guard);

// The hot-mode export of a rule step: without a chosen handler, logs noSelection; else
// for each chosen handler in turn logs exportingFor followed by its DisplayName (trimmed,
// "" for Null) and calls exportRow once per row that query returns for it on rs,
// yielding to the window after each.
void ExportChosenHandlerRows(db::ado::Recordset& rs, StatementGuard& guard, const std::string& noSelection,
                             const std::string& exportingFor, const char* query,
                             const std::function<void()>& exportRow);

// The full export of a rule step on the open result set rs: without a row, logs
// noRows; else logs six blanks, the row count (with its sign blank) and countTail, and
// calls exportRow once per row after showing the label "[ <percent>% complete]",
// yielding to the window after each.
void ExportCountedRows(db::ado::Recordset& rs, StatementGuard& guard, const std::string& noRows,
                       const std::string& countTail, const std::function<void()>& exportRow);
