#pragma once
// Object ids of the demo server: GUIDs in the server's text form
// (8-4-4-4-12 upper-case hexadecimal digits, no braces), made from a kind and a
// number, so every build gives every object the same id.

#include <cstdint>
#include <string>

namespace demo {

// The id of object n of the given kind ("Subscriber", "CallHandler", ...). Different
// kinds or numbers give different ids.
std::string demoObjectId(const std::string& kind, int64_t n);

// The directory id of a demo directory object: the same GUID as 32 lower-case
// hexadecimal digits, the form Active Directory ids take in the server database.
std::string demoDirectoryId(const std::string& kind, int64_t n);

} // namespace demo
