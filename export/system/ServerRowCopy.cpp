#include "export/system/ServerRowCopy.h"

#include "export/base/Globals.h"
#include "export/base/VbRuntime.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <memory>

void CopyServerRows(db::ado::Recordset& rs, const ServerRowCopy& copy, StatementGuard& guard)
{
    guard([&] { OpenServerQuery(rs, copy.query); });
    if (copy.emptyMessage && NoRows(rs, guard))
        EndOnEmptySource(copy.emptyMessage);

    std::unique_ptr<db::dao::Recordset> rsTarget;
    guard([&] { rsTarget = vb::Obj(dbBackup).OpenRecordset(copy.table); });
    // Without its table no row can be stored; the error line above says why.
    if (rsTarget) {
        ForEachRow(rs, guard, Yield::EachRow, [&] {
            guard([&] { rsTarget->AddNew(); });
            WriteFields(rs, *rsTarget, copy.fields, guard);
            guard([&] { rsTarget->Update(); });
        });
    }

    // A query that never opened has nothing to close; its failure is logged already.
    if (rs.IsOpen())
        guard([&] { rs.Close(); });
    if (rsTarget)
        guard([&] { rsTarget->Close(); });
}
