#pragma once
// The row loop of the list and handler steps: every row of a result set from the first,
// in the order returned, each statement guarded.

#include <functional>

class StatementGuard;

namespace db::ado {
class Recordset;
}

// When the window is let run: after each row, or never (the caller yields itself).
enum class Yield { EachRow, Never };

// Calls row for each row of rs from the first, moving on after each (and yielding after
// the move with Yield::EachRow). A result set that cannot move on ends the walk rather
// than holding it on one row; one whose end cannot be told ends it too.
void ForEachRow(db::ado::Recordset& rs, const std::function<void()>& row, Yield yield, StatementGuard& guard);
