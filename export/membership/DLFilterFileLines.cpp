/*
 * Turns the filter file into UTF-8 lines in a single pass, dropping the header and keeping blank
 * lines as empty strings.
 */
#include "export/membership/DLFilterFileLines.h"

#include "platform/db/VbError.h"
#include "platform/win/Cp1252.h"

#include <fstream>

std::vector<std::string> DLFilterFileLines(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        throw VbError(53, "File not found");
    std::vector<std::string> lines;
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        // Binary mode leaves the '\r' of a CR LF end on the line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (header) {
            header = false;
            continue;
        }
        lines.push_back(platform::cp1252ToUtf8(line));
    }
    return lines;
}
