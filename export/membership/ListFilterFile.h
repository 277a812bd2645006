#pragma once
// The list filter file (DistributionListMembershipFilterTable.velkar.txt, path in
// strDLFilterFile): a header line, then one chosen list per line as "<alias>, <object
// id>", single-byte text in the ANSI code page with CR LF line ends. The list chooser
// writes it; the membership export, its check before the run and the chooser read it.

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kListFilterHeader = "ALIAS, SYSTEMDLISTOBJECTID";

// One ticked row of the list chooser's grid, as it writes it.
struct ListFilterEntry
{
    std::string Alias;
    std::string ObjectID; // the list's SystemDListObjectID
};

// Writes the header and one line per entry, in the given order, to path, replacing any
// earlier file. Texts are UTF-8 and written in the ANSI code page ("?" for a character it
// lacks). The file is written whole under a temporary name and renamed onto path; on
// failure the earlier file stays. Throws the VbError of the failing file operation.
void WriteListFilterFile(const std::string& path, const std::vector<ListFilterEntry>& entries);

// The lines after the header, as UTF-8 text without their line ends. Throws the VbError
// of the file-system object (53 "File not found", ...) when the file cannot be read.
std::vector<std::string> ReadListFilterLines(const std::string& path);

// The list's object id of a line: its second comma-separated field, trimmed; nothing for
// a line with fewer than two fields.
std::optional<std::string> ListFilterObjectID(const std::string& line);
