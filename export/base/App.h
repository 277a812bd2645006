#pragma once
// The running program as the export program sees it: its folder (where it keeps logs,
// backups, filter files and temporary folders), its file name and its own version.

#include <string>

namespace App {

// The folder of the running executable, without a trailing "/".
std::string Path();
// The executable's file name without extension ("VELKARExport" as shipped).
std::string EXEName();

int Major();
int Minor();
int Revision();

// The address of the tool's web site, without a trailing "/": the setting "WebSite" under
// HKLM "Software\Zorva Systems\VELKAR_Backup", or the tool's own address when unset.
std::string WebSite();

// Lets tests run the program's procedures against a folder and name of their own.
void overridePathForTesting(const std::string& path, const std::string& exeName = "VELKARExport");

} // namespace App
