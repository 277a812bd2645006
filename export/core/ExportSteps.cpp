/*
 * Keeps the one ExportProcedures object of the process, built on first call and shared by
 * reference.
 */
#include "export/core/ExportSteps.h"

ExportProcedures& exportProcedures()
{
    static ExportProcedures procedures;
    return procedures;
}
