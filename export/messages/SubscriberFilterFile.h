#pragma once
// The subscriber filter file "SubscriberMessageBackupFilterTable.velkar.txt" of the
// program folder (strSubscriberFilterFile): the subscribers whose mailboxes the message
// step exports when "Include Messages For Only Selected  Subscribers" is chosen. The
// subscriber chooser writes it with "&Apply"; the message step and the chooser read it.
//
// The file is single-byte text in the ANSI code page, every line ending in CR LF. Line 1
// is the header "ALIAS, EXTENSION, SUBSCRIBEROBJECTID"; every further line is one chosen
// subscriber: alias, ", ", extension, ", ", object id, unquoted and unescaped.

#include <optional>
#include <string>
#include <vector>

namespace messages {

inline constexpr const char* kSubscriberFilterHeader = "ALIAS, EXTENSION, SUBSCRIBEROBJECTID";

// One ticked row of the chooser's grid, as it writes it.
struct SubscriberFilterEntry
{
    std::string Alias;
    std::string Extension;
    std::string ObjectID; // the subscriber's SubscriberObjectID
};

// One line after the header, as a reader sees it.
struct SubscriberFilterLine
{
    int lineNumber = 0; // 2 for the first line after the header
    std::string text;   // the line without its line end
    // The third comma-separated field, blanks trimmed; none when the line has fewer
    // than three fields (it then names no subscriber; each reader reacts in its own way).
    std::optional<std::string> SubscriberObjectID;
};

// Writes the header and one line per entry, in the given order (an entry given twice is
// written twice), to path, replacing any earlier file. Texts are UTF-8 and written in
// the ANSI code page ("?" for a character it lacks). The file is written whole under a
// temporary name in its folder and renamed onto path, so a reader never finds half a
// selection; on failure the earlier file stays. Throws the VbError of the failing file
// operation (76 for a missing folder, 70 for a denied one, 61 for a full disk).
void WriteSubscriberFilterFile(const std::string& path, const std::vector<SubscriberFilterEntry>& entries);

// Reads every line after the header, in file order, as UTF-8. A line end is CR LF or a
// lone LF; the line end after the last line makes no further line. Throws VbError 53
// "File not found" when the file is missing, or the VbError of the failing read.
std::vector<SubscriberFilterLine> ReadSubscriberFilterFile(const std::string& path);

// The subscriber a line names: the third of its comma-separated fields with surrounding
// blanks trimmed, or none when it has fewer than three fields.
std::optional<std::string> SubscriberObjectIDOfLine(const std::string& line);

} // namespace messages
