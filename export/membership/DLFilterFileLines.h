#pragma once
// Reads the list filter file that the list chooser writes (the program folder's
// "DistributionListMembershipFilterTable.velkar.txt"): single-byte text in the ANSI
// code page, CR LF line ends, a header line, then one "<alias>, <SystemDListObjectID>"
// line per chosen list.

#include <string>
#include <vector>

// The lines after the header, in file order, as UTF-8 without their line ends. Throws
// VbError 53 "File not found" when the file cannot be opened.
std::vector<std::string> DLFilterFileLines(const std::string& strPath);
