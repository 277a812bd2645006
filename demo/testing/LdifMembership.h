#pragma once
// The membership of a directory's groups computed from its LDIF text alone, for tests to
// check the membership step's rows against without the directory client.

#include <map>
#include <set>
#include <string>

namespace demo {

// The subscribers' directory ids reachable from each group of an LDIF text, by the
// group's directory id (32 lower-case hex digits): users and contacts below it at any
// depth, each once; a group met again below itself is not walked twice.
std::map<std::string, std::set<std::string>> flattenedMembership(const std::string& ldif);

} // namespace demo
