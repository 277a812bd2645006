#pragma once
// The people behind the demo server's subscribers: names, aliases and display names,
// varied and deterministic. Every twentieth person is one of the awkward cases a real
// directory holds: an alias with "/" or quotes, a missing first or last name.

#include <optional>
#include <string>

namespace demo {

struct DemoPerson
{
    std::optional<std::string> firstName;
    std::optional<std::string> lastName;
    std::optional<std::string> displayName;
    std::string alias; // unique among all people
    std::optional<std::string> smtpAddress;
};

// Person n (0-based). Aliases are unique over any number of people.
DemoPerson demoPerson(int n);

} // namespace demo
