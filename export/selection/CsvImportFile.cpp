/*
 * Turns a CSV file on disk into rows. The bytes are read whole, brought to UTF-8, cut into lines
 * and then into fields, and the first line decides which fields the later lines give up. The
 * result starts as CannotOpen and its status is raised just before each stage that can fail, so an
 * early return already carries the right answer. The helpers share no state; each works only on
 * what it is handed.
 */
#include "export/selection/CsvImportFile.h"

#include "export/base/VbRuntime.h"
#include "export/selection/ChooserNumbers.h"
#include "platform/text/Cp1252.h"

#include <cstdio>

namespace chooser {

namespace {

// asUtf8 erases exactly 3 bytes, the length of this mark, so the two must change together.
constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";

// Walks the text one character at a time: the lead byte tells how many continuation bytes follow
// and gives the top bits of the code. An empty text counts as valid.
bool isValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int follow = 0;
        unsigned int code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could only encode values below 0x80, so they fall through to the rejecting
            // branch and two-byte forms need no overlong check later.
            follow = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            follow = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            follow = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // i + follow is the index of the last continuation byte. A lone C3 at the end of a
        // one-byte text gives 0 + 1 >= 1 and is refused before the loop can read past the end.
        if (i + follow >= s.size())
            return false;
        for (int k = 1; k <= follow; ++k) {
            const auto f = static_cast<unsigned char>(s[i + k]);
            if ((f & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xE9.
            code = (code << 6) | (f & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        if ((follow == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (follow == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += follow + 1;
    }
    return true;
}

std::string asUtf8(std::string bytes)
{
    if (bytes.rfind(kUtf8Bom, 0) == 0) {
        bytes.erase(0, 3);
        if (isValidUtf8(bytes))
            return bytes;
    }
    // When a mark was found but the rest is not UTF-8, the mark is already gone here. Converting
    // it too would put three stray characters before the first column name, which would then match
    // nothing.
    return isValidUtf8(bytes) ? bytes : platform::cp1252ToUtf8(bytes);
}

// A line end at the very end of the text opens no further line, and an empty text gives no lines
// at all.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        // Only CR followed directly by LF counts as one end; LF followed by CR is two, with
        // whatever stands between them as a line.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// Gives one field more than there are commas, so the result is never empty: "a,,b" gives three
// fields and an empty line gives one empty field.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return fields;
        start = comma + 1;
    }
}

bool readWhole(const std::string& path, std::string& content)
{
    if (path.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    // fread returns 0 both at the end and on an error, so the error flag has to be asked for, and
    // before fclose ends the stream. On Linux a folder can be opened for reading and fails only
    // here.
    const bool failed = std::ferror(file);
    std::fclose(file);
    return !failed;
}

} // namespace

CsvImportFile ReadCsvImportFile(const std::string& path)
{
    CsvImportFile result;
    std::string bytes;
    if (!readWhole(path, bytes))
        return result;
    const std::vector<std::string> lines = splitLines(asUtf8(std::move(bytes)));

    result.status = CsvImportFile::Status::BadHeader;
    if (lines.empty() || lines.front().size() <= 1)
        return result;
    int aliasColumn = -1;
    int extensionColumn = -1;
    const std::vector<std::string> names = splitFields(lines.front());
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        const std::string name = vb::Trim(names[i]);
        // The test for a negative index keeps the first match, so a repeated column name further
        // right is ignored.
        if (aliasColumn < 0 && vb::EqualsNoCase(name, "alias"))
            aliasColumn = i;
        if (extensionColumn < 0 && vb::EqualsNoCase(name, "Extension"))
            extensionColumn = i;
    }
    if (aliasColumn < 0 && extensionColumn < 0)
        return result;

    result.status = CsvImportFile::Status::Read;
    for (size_t i = 1; i < lines.size(); ++i) {
        CsvImportRow row;
        row.lineNumber = static_cast<int>(i) + 1;
        row.text = lines[i];
        // An empty line still splits into one empty field, so when alias is the first column a
        // blank row carries an empty alias rather than none. Blank is what tells the two cases
        // apart.
        row.blank = lines[i].empty();
        const std::vector<std::string> fields = splitFields(lines[i]);
        const int count = static_cast<int>(fields.size());
        if (extensionColumn >= 0 && extensionColumn < count && NumberInText(fields[extensionColumn]))
            row.extension = vb::Trim(fields[extensionColumn]);
        if (aliasColumn >= 0 && aliasColumn < count)
            row.alias = fields[aliasColumn];
        result.rows.push_back(std::move(row));
    }
    return result;
}

} // namespace chooser
