/*
 * Turns the text of a language file into a table of ids and texts, and a table back into such
 * text. Reading loads the bytes with a size limit and hands them to the parser, which checks size
 * and UTF-8 for the whole content first and then goes through it line by line: header, entries,
 * end line. The first fault found ends the work with an exception that names the file and, where
 * there is one, the line, so a caller gets a complete table or none. Writing applies the reverse
 * of the escapes that parsing resolves.
 */
#include "export/services/LanguageFile.h"

#include "export/base/FileSystem.h"
#include "platform/db/VbError.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

// The tab belongs to the prefix, so what follows it must be the bare number; another format
// version fails the same comparison.
constexpr std::string_view kHeader = "VELKAR language 1\t";
constexpr std::string_view kEndLine = "end\t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

[[noreturn]] void damaged(const std::string& where, size_t line, const std::string& fault)
{
    std::string text = "The language file " + where + " is damaged";
    if (line > 0)
        text += " (line " + std::to_string(line) + ")";
    throw VbError(kBadLanguageFile, text + ": " + fault);
}

// The 1-based line of the first byte that is not part of well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when the whole text is well formed.
size_t firstLineWithBadUtf8(std::string_view text)
{
    size_t line = 1;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            ++line;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // The smallest code point that needs this many bytes; anything below it is an overlong
        // form.
        uint32_t min = 0;
        uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return line;
        }
        // Checked before the continuation bytes are read, since a sequence cut off by the end of
        // the text would otherwise be read past its end.
        if (i + length > text.size())
            return line;
        for (size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return line;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // For example C0 AF decodes to 0x2F, below the two-byte minimum of 0x80, and ED A0 80
        // decodes to the surrogate 0xD800; both are refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return line;
        i += length;
    }
    return 0;
}

// A decimal number of 1 to 9 digits (so it fits a 32-bit integer); nothing otherwise.
bool parseNumber(std::string_view digits, int32_t& value)
{
    if (digits.empty() || digits.size() > 9)
        return false;
    // The output is overwritten even when a later character is refused: "10x1" returns false and
    // leaves 10 behind, so callers must use the value only after true.
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Resolves the escapes in one pass and refuses raw control characters. Bytes from 0x80 up pass
// unchanged, as the parser has already checked the UTF-8.
std::string unescape(std::string_view text, const std::string& where, size_t line)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t')
            damaged(where, line, "a tab in the text (write it as \\t)");
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            damaged(where, line, "a control character in the text");
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 == text.size())
            damaged(where, line, "a backslash at the end of the text (write it as \\\\)");
        // Steps onto the character after the backslash, so the pair is consumed together: two
        // backslashes followed by "t" give a backslash and a "t", not a tab.
        switch (text[++i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            damaged(where, line, std::string("unknown escape \"\\") + text[i] + "\"");
        }
    }
    return out;
}

// The backslash has to be doubled as well; otherwise a text holding a literal backslash and "t"
// would come back from unescape as a tab.
std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

} // namespace

LanguageTable ParseLanguageFile(const std::string& content, const std::string& where)
{
    if (content.size() > kMaxLanguageFileSize)
        damaged(where, 0, "larger than " + std::to_string(kMaxLanguageFileSize / (std::size_t{1024} * 1024)) + " MB");
    std::string_view rest = content;
    // The mark is removed before the header comparison, which would fail on it.
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        rest.remove_prefix(kByteOrderMark.size());
    if (const size_t bad = firstLineWithBadUtf8(rest))
        damaged(where, bad, "not UTF-8 text");

    LanguageTable table;
    bool ended = false;
    size_t line = 0;
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view text = rest.substr(0, eol);
        // The last line may lack its line break; the whole rest is then taken, which ends the
        // loop.
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);

        // Stands before the comment check, so neither a comment nor an empty line may come ahead
        // of the header.
        if (line == 1) {
            // The order matters: parseNumber fills in the language id that the range test after it
            // reads. 70000 parses but is above 0xFFFF and is refused.
            if (text.substr(0, kHeader.size()) != kHeader || !parseNumber(text.substr(kHeader.size()), table.lcid) ||
                table.lcid < 1 || table.lcid > 0xFFFF)
                damaged(where, line,
                        "not a language file (the first line must be \"VELKAR language 1\", a tab and "
                        "the language id)");
            continue;
        }
        // Tested before the end-line rule, so comments and empty lines are still allowed after the
        // end line.
        if (text.empty() || text.front() == '#')
            continue;
        if (ended)
            damaged(where, line, "text after the end line");
        if (text.substr(0, kEndLine.size()) == kEndLine) {
            int32_t count = 0;
            if (!parseNumber(text.substr(kEndLine.size()), count))
                damaged(where, line, "the end line holds no count");
            // Also catches a cut inside the count itself: "end", a tab and "6" left over from 63
            // does not match 63 texts.
            if (static_cast<size_t>(count) != table.texts.size())
                damaged(where, line,
                        "the end line counts " + std::to_string(count) + " texts but the file holds " +
                            std::to_string(table.texts.size()));
            ended = true;
            continue;
        }
        const size_t tab = text.find('\t');
        if (tab == std::string_view::npos)
            damaged(where, line, "no tab after the id");
        int32_t id = 0;
        if (!parseNumber(text.substr(0, tab), id) || id == 0)
            damaged(where, line, "the id \"" + std::string(text.substr(0, tab)) + "\" is not a number");
        // Without this check the assignment below would silently replace the earlier text.
        if (table.texts.count(id) != 0)
            damaged(where, line, "the id " + std::to_string(id) + " appears twice");
        // Everything after the first tab is the text, blanks included; an empty text is a valid
        // entry.
        table.texts[id] = unescape(text.substr(tab + 1), where, line);
    }
    // Reached with no line read, which is also the case for a file holding only a byte order mark.
    if (line == 0)
        damaged(where, 0, "the file is empty");
    if (!ended)
        damaged(where, 0, "the end line is missing, so the file is truncated");
    return table;
}

LanguageTable ReadLanguageFile(const std::string& path)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        // errno is read right after the failed open, before another library call can change it.
        const VbError e = fso::errorFromErrno(errno);
        throw VbError(e.number, "The language file " + path + " cannot be read: " + e.description);
    }
    // One byte beyond the limit tells a file that is too large.
    std::string content;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        content.append(buffer, n);
        // Stopping here keeps memory within the limit plus one buffer; the parser then sees the
        // excess and reports the file as too large.
        if (content.size() > kMaxLanguageFileSize)
            break;
    }
    // fread returns 0 both at the end of the file and on an error, so only this check keeps a
    // half-read file from being parsed.
    if (std::ferror(file.get())) {
        const VbError e = fso::errorFromErrno(errno);
        throw VbError(e.number, "The language file " + path + " cannot be read: " + e.description);
    }
    return ParseLanguageFile(content, path);
}

// The result parses again only if the table keeps the parser's ranges: a language id of 1 to
// 65535, ids of 1 to 999999999, and valid UTF-8 texts without control characters other than tab
// and line break.
std::string FormatLanguageFile(const LanguageTable& table)
{
    std::string out = std::string(kHeader) + std::to_string(table.lcid) + "\n";
    for (const auto& [id, text] : table.texts)
        out += std::to_string(id) + "\t" + escape(text) + "\n";
    out += std::string(kEndLine) + std::to_string(table.texts.size()) + "\n";
    return out;
}
