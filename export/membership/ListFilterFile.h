#pragma once
// Reading the list filter file (DistributionListMembershipFilterTable.velkar.txt, path in
// strDLFilterFile): a header line, then one chosen list per line as "<alias>, <object
// id>", single-byte text in the ANSI code page with CR LF line ends. The membership
// export and its check before the run read it.

#include <optional>
#include <string>
#include <vector>

// The lines after the header, as UTF-8 text without their line ends. Throws the VbError
// of the file-system object (53 "File not found", ...) when the file cannot be read.
std::vector<std::string> ReadListFilterLines(const std::string& path);

// The list's object id of a line: its second comma-separated field, trimmed; nothing for
// a line with fewer than two fields.
std::optional<std::string> ListFilterObjectID(const std::string& line);
