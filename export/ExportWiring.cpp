#include "export/ExportWiring.h"

#include "export/core/ExportSteps.h"

void wireExportProcedures()
{
    [[maybe_unused]] ExportProcedures& p = exportProcedures();
}
