#pragma once
// The rows GroupDump writes and the export program reads back: one line per row,
// ended by CR LF, with exactly three fields (the row type, the member name, the
// directory id), each in double quotes, separated by a comma and one blank:
//
//     "MAILUSER", "Support Desk/Branch", "019F6B1B66403D242400806EAA88257281"
//
// A double quote inside a field is written twice (""), so a name that holds quotes or
// commas is read back as it was written. Both sides use this one definition.

#include <array>
#include <optional>
#include <string>

// Row types.
inline constexpr const char* kRowMailUser = "MAILUSER";
inline constexpr const char* kRowGroup = "GROUP";
inline constexpr const char* kRowUnknown = "UNKNOWN";
inline constexpr const char* kRowListNotFound = "LIST_NOT_FOUND";
inline constexpr const char* kRowListEmpty = "LIST_EMPTY";

// One row with its line end.
std::string FormatGroupMemberLine(const std::string& type, const std::string& name, const std::string& dirId);

// The three fields of a line (without its line end; a trailing CR is ignored), quotes
// undone. Nothing when the line is not exactly three quoted fields separated by
// commas (blanks around the fields are allowed).
std::optional<std::array<std::string, 3>> ParseGroupMemberLine(const std::string& line);
