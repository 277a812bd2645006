/*
 * Moves a recordset along for callers that supply the work per row; the callback must leave rs on
 * its row, or the walk skips rows.
 */
#include "export/system/RowWalk.h"

#include "export/base/StatementGuard.h"
#include "export/run/ExportStepFrame.h"
#include "export/services/Utilities.h"
#include "platform/db/Ado.h"

void ForEachRow(db::ado::Recordset& rs, const std::function<void()>& row, Yield yield, StatementGuard& guard)
{
    guard([&] { rs.MoveFirst(); });
    while (!EndOfRows(rs, guard)) {
        row();
        if (!guard([&] { rs.MoveNext(); }))
            break;
        if (yield == Yield::EachRow)
            guard([] { YieldProcessing(); });
    }
}
