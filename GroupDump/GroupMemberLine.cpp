/*
 * Turns three fields into one quoted row and such a row back into its fields, both sides keeping
 * the rule that a quote inside a field is doubled. Parsing is one scan from left to right that
 * takes a quoted field and a separator in turn and gives up at the first character that fits
 * neither.
 */
#include "GroupDump/GroupMemberLine.h"

#include <vector>

namespace {

std::string quoted(const std::string& field)
{
    std::string out = "\"";
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

void skipBlanks(const std::string& line, size_t& at)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
}

} // namespace

std::string FormatGroupMemberLine(const std::string& type, const std::string& name, const std::string& dirId)
{
    return quoted(type) + ", " + quoted(name) + ", " + quoted(dirId) + "\r\n";
}

std::optional<std::array<std::string, 3>> ParseGroupMemberLine(const std::string& line)
{
    // skipBlanks may look past end, but stops there at the latest, since a CR is no blank.
    const size_t end = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        skipBlanks(line, at);
        if (at >= end || line[at] != '"')
            return std::nullopt;
        ++at;
        std::string field;
        for (;;) {
            if (at >= end)
                return std::nullopt; // no closing quote
            if (line[at] == '"') {
                // Two quotes together stand for one: "a""b" gives a"b.
                if (at + 1 < end && line[at + 1] == '"') {
                    field += '"';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            field += line[at++];
        }
        fields.push_back(std::move(field));
        skipBlanks(line, at);
        if (at == end)
            break;
        if (line[at] != ',')
            return std::nullopt;
        // A comma promises another field, so a line ending in one fails at the quote test above.
        ++at;
    }
    if (fields.size() != 3)
        return std::nullopt;
    return std::array<std::string, 3>{fields[0], fields[1], fields[2]};
}
