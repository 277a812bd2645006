#pragma once
// The CSV file a chooser imports subscribers or lists from ("Subscribers referenced in
// this CSV file:"). Line 1 is a header of comma-separated column names; the first column
// named "alias" and the first named "Extension" (blanks around the name trimmed, case
// ignored) are the two columns read, others are ignored, and at least one of the two
// must be there. Every further line is one row, split at every comma with no quoting: a
// quote character is part of the value. A line ends at CR LF, CR or LF.
//
// The file is meant to be in the ANSI code page. A file that begins with the UTF-8 byte
// order mark, or whose bytes are all valid UTF-8, is read as UTF-8 instead, so that a
// file saved by a newer editor keeps its accented names; any other file is read as
// Windows-1252, where every byte is a character.

#include <optional>
#include <string>
#include <vector>

namespace chooser {

// One row after the header.
struct CsvImportRow
{
    int lineNumber = 0; // 2 for the first row after the header
    std::string text;   // the line as UTF-8, without its line end
    // The extension field, blanks trimmed, when the row reaches the extension column and
    // the field reads as a number (ChooserNumbers.h); none otherwise.
    std::optional<std::string> extension;
    // The alias field exactly as it stands (blanks kept) when the row reaches the alias
    // column; none otherwise.
    std::optional<std::string> alias;
    // True for a line without any character (it names nothing).
    bool blank = false;
};

struct CsvImportFile
{
    enum class Status { CannotOpen, BadHeader, Read };
    Status status = Status::CannotOpen;
    std::vector<CsvImportRow> rows; // in file order; empty unless status is Read
};

// Reads the whole file once. CannotOpen when the path is empty or names no readable
// file; BadHeader when the file is empty, its first line is one character long or
// shorter, or it names neither column. Never throws.
CsvImportFile ReadCsvImportFile(const std::string& path);

} // namespace chooser
