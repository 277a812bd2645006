#pragma once
// The Domino directory of the demo server's Domino setting: the Notes directory file of
// the machine folder (platform/notes) with a person document for every subscriber that
// has a directory id, and a group document for every public list that has one, nested
// the way real directories are: groups inside groups, a group that holds itself, two
// groups that hold each other, entries that name nobody or a person who is no
// subscriber, and names with a comma and with quotes.

#include <string>
#include <vector>

namespace demo {

// The Domino directory server and database file that DominoAddressBook names.
inline constexpr const char* kDemoDominoServer = "CN=OLVANE-DEMO/O=Zorva";
inline constexpr const char* kDemoDominoAddressBook = "names.nsf";

// The 34-character directory ids of subscriber n and of public list n.
std::string demoDominoPersonId(int n);
std::string demoDominoListId(int n);

struct DemoDominoPerson
{
    int n;             // the subscriber's number
    std::string name;  // as the directory writes it, without the organisation
    std::string alias; // the short name
};

// Writes the directory file at path, replacing one there: the subscribers (in order)
// and the groups of the lists numbered 0 to 5. Throws std::runtime_error when it cannot.
void writeDemoDominoDirectory(const std::string& path, const std::vector<DemoDominoPerson>& subscribers);

} // namespace demo
