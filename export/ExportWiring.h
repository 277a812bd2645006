#pragma once
// Fills the export driver's table of procedures with the export steps and services that
// this build holds.

void wireExportProcedures();
