#include "demo/DemoDominoDirectory.h"

#include "demo/NotesDirectoryBuilder.h"

namespace demo {

namespace {

// Directory documents are numbered apart: people from 1, lists from 1,000,000, groups
// that are no list of the server from 2,000,000.
constexpr uint32_t kListBase = 1000000;
constexpr uint32_t kGroupBase = 2000000;

std::string fullName(const DemoDominoPerson& p)
{
    return p.name + "/Zorva";
}

} // namespace

std::string demoDominoPersonId(int n)
{
    return demo::dominoDirectoryId(demo::sequentialUnid(static_cast<uint32_t>(n) + 1));
}

std::string demoDominoListId(int n)
{
    return demo::dominoDirectoryId(demo::sequentialUnid(kListBase + static_cast<uint32_t>(n)));
}

void writeDemoDominoDirectory(const std::string& path, const std::vector<DemoDominoPerson>& subscribers)
{
    demo::NotesDirectoryBuilder builder(path);
    builder.addDatabase(kDemoDominoServer, kDemoDominoAddressBook);

    // Two subscribers are also known by a name with a comma and one with quotes.
    const char* const kAlsoKnownAs[] = {"Kohl, Boris/Zorva", "Carla \"CJ\" Jones/Zorva"};
    for (size_t i = 0; i < subscribers.size(); ++i) {
        const DemoDominoPerson& p = subscribers[i];
        std::vector<std::string> names = {"CN=" + p.name + "/O=Zorva", fullName(p)};
        if (i >= 1 && i <= 2)
            names.push_back(kAlsoKnownAs[i - 1]);
        builder.addPerson(demo::sequentialUnid(static_cast<uint32_t>(p.n) + 1), names, p.alias, true);
    }
    // People of the directory who are not subscribers of this server.
    builder.addPerson(demo::sequentialUnid(kGroupBase + 100), {"Contact Person/External"}, "contact", true);
    builder.addPerson(demo::sequentialUnid(kGroupBase + 101), {"Otto Sand/External"}, "osand", false);

    // Every subscriber, by full name and by short name in turn, and the sales team.
    std::vector<std::string> everyone;
    for (size_t i = 0; i < subscribers.size(); ++i)
        everyone.push_back(i % 2 ? subscribers[i].alias : fullName(subscribers[i]));
    everyone.push_back("Sales Team");
    std::vector<std::string> sales;
    for (size_t i = 0; i < subscribers.size() && i < 5; ++i)
        sales.push_back(fullName(subscribers[i]));
    sales.push_back("Sales Team"); // holds itself
    sales.push_back("Support / Tier 1");
    std::vector<std::string> support = {"Sales Team", "Escalations Backup"}; // and Sales holds Support
    for (size_t i = 1; i < subscribers.size() && i <= 2; ++i)
        support.push_back(kAlsoKnownAs[i - 1]);
    std::vector<std::string> backup = {"Escalations \"Urgent\""}; // back to the list above it
    if (!subscribers.empty())
        backup.push_back(subscribers.back().alias);

    builder.addGroup(demo::sequentialUnid(kListBase + 0), "All Voice Mail Users", everyone);
    builder.addGroup(demo::sequentialUnid(kListBase + 1), "All Voice Mail-Enabled Contacts",
                     {"Contact Person/External", "Otto Sand/External", "Ghost Entry"});
    builder.addGroup(demo::sequentialUnid(kListBase + 2), "Sales Team", sales);
    builder.addGroup(demo::sequentialUnid(kListBase + 3), "Support / Tier 1", support);
    builder.addGroup(demo::sequentialUnid(kListBase + 4), "O'Neill Project", {});
    builder.addGroup(demo::sequentialUnid(kListBase + 5), "Escalations \"Urgent\"", {"Escalations Backup"});
    builder.addGroup(demo::sequentialUnid(kGroupBase + 1), "Escalations Backup", backup);
    builder.finish();
}

} // namespace demo
