/*
 * Creates the shared procedure table, empty, on the first call.
 */
#include "export/run/ExportSteps.h"

ExportProcedures& exportProcedures()
{
    static ExportProcedures procedures;
    return procedures;
}
