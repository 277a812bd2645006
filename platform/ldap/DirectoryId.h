#pragma once
// The directory id of an Active Directory object: the 16 octets of its objectGUID
// written as 32 hexadecimal digits in octet order (the form the server database keeps in
// DirectoryID and a "<GUID=...>" path names). The group bind and the member reader use
// these to turn text into a search filter and octets back into text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::ldap {

using DirectoryGuid = std::array<uint8_t, 16>;

// The octets of exactly 32 hexadecimal digits (either case); nothing for any other text,
// blanks, braces and dashes included.
std::optional<DirectoryGuid> parseDirectoryId(const std::string& text);

// The 32 lower-case hexadecimal digits of an objectGUID value. A value that is not 16
// octets long gives the digits of the octets it has.
std::string directoryIdText(const std::string& octets);

// The value of an objectGUID search filter: every octet as "\" and two hexadecimal digits,
// so that no octet of the id can change the filter's meaning.
std::string guidFilterValue(const DirectoryGuid& guid);

} // namespace platform::ldap
