/*
 * Writes the chosen lists as one block of text, reads them back line by line, and takes the object
 * id out of a line. Reading does not check the lines, so a blank or malformed one shows up as
 * nullopt from ListFilterObjectID.
 */
#include "export/membership/ListFilterFile.h"

#include "export/base/FileSystem.h"
#include "export/base/VbRuntime.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <fstream>

void WriteListFilterFile(const std::string& path, const std::vector<ListFilterEntry>& entries)
{
    std::string text = std::string(kListFilterHeader) + "\r\n";
    for (const ListFilterEntry& e : entries)
        text += e.Alias + ", " + e.ObjectID + "\r\n";
    fso::WriteWholeFile(path, platform::utf8ToCp1252(text));
}

std::vector<std::string> ReadListFilterLines(const std::string& path)
{
    // Tested first so that a missing file gives error 53 whatever errno would say.
    if (!fso::FileExists(path))
        throw VbError(vberr::kFileNotFound, "File not found");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw fso::errorFromErrno(errno);
    std::vector<std::string> lines;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!header)
            lines.push_back(platform::cp1252ToUtf8(line));
        header = false;
    }
    return lines;
}

std::optional<std::string> ListFilterObjectID(const std::string& line)
{
    const size_t first = line.find(',');
    if (first == std::string::npos)
        return std::nullopt;
    const size_t second = line.find(',', first + 1);
    // For "a,b,c" first is 1 and second is 3, so substr(2, 1) gives "b".
    return vb::Trim(line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
}
