#pragma once
// Language files: the translated string tables that sit in the program folder beside
// the program, one per language, named <program>_<code>.lng (VELKARExport_DEU.lng).
// They are data, read as text and never run. The language module (modLanguage) reads
// them; the shipped files under export/services/languages are written in this format.
//
// The format is UTF-8 text, lines ending in LF (CR LF is accepted):
//
//     VELKAR language 1<TAB>1031          first line: the format, its version, the LCID
//     # a comment                         comment lines and empty lines are skipped
//     1001<TAB>Beenden                    one id and its text per line
//     2007<TAB>  Fehler ...               the text runs from the first tab to the line's end
//     end<TAB>63                          last line: the number of texts above
//
// In a text, "\t" stands for a tab, "\n" for a line break and "\\" for a backslash; no
// other escape exists, and a text holds no raw tab or other control character. The end
// line with its count is what tells a complete file from a truncated one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct LanguageTable
{
    int32_t lcid = 0;
    std::map<int32_t, std::string> texts; // id -> text (escapes resolved)
};

// Files larger than this are not language files.
inline constexpr std::size_t kMaxLanguageFileSize = std::size_t{1024} * 1024;

// VB's "Bad file format", thrown for a damaged or truncated language file.
inline constexpr int32_t kBadLanguageFile = 321;

// Reads and checks a whole language file. Throws VbError kBadLanguageFile when the file
// is damaged, truncated or too large (the description names the file, the line and the
// fault), and the VbError of the file system when it cannot be read (53 for a missing
// file).
LanguageTable ReadLanguageFile(const std::string& path);

// Checks and reads a language file's content; `where` names the file in the errors.
// Throws as ReadLanguageFile does for a damaged content.
LanguageTable ParseLanguageFile(const std::string& content, const std::string& where);

// The file content for a table: the header, the texts in id order, the end line.
// ParseLanguageFile of the result gives the table back.
std::string FormatLanguageFile(const LanguageTable& table);
