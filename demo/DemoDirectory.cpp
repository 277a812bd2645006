/*
 * Produces the demo's directory in two independent parts: a few database rows, and an LDIF file of
 * users, contacts, a computer and groups. Both take their ids from the same helpers, which is what
 * ties a row to its directory entry. In the LDIF part, the string that add returns for an entry
 * serves as a member of later groups, while dnOf names an entry that comes later or not at all.
 */
#include "demo/DemoDirectory.h"

#include "demo/DemoObjectIds.h"
#include "demo/DemoPeople.h"
#include "demo/DirectoryLdif.h"
#include "demo/TableInserter.h"

#include <algorithm>

namespace demo {

namespace {

// Groups that are no public list have a series name of their own, so group 0 and list 0 are
// derived from different inputs.
std::string groupId(int n)
{
    return demoDirectoryId("Directory.Group", n);
}

std::string listId(int n)
{
    return demoDirectoryId("Directory.List", n);
}

std::string contactId(int n)
{
    return demoDirectoryId("Directory.Contact", n);
}

} // namespace

void writeDirectoryRows(sqlite3* db)
{
    TableInserter global(db, "vw_Subscriber_Global");
    // The DirectoryID is that of "Contact 0" in the LDIF file; both must keep using contactId(0)
    // or the row no longer matches an entry.
    global.insert({{"SubscriberObjectID", demoObjectId("RemoteSubscriber", 0)},
                   {"Alias", std::string("remote/pat.quinn")},
                   {"DirectoryID", contactId(0)}});
    TableInserter domains(db, "vw_ADDomain");
    domains.insert(
        {{"DomainName", std::string("zorvademo.local")}, {"CurrentDC", std::string("DC01.zorvademo.local")}});
    domains.insert({{"DomainName", std::string("lab.zorvademo.local")}, {"CurrentDC", kNull}});
}

void writeDemoDirectory(const std::string& ldifPath, int subscribers)
{
    DirectoryLdif ldif(kDemoDirectorySuffix);
    std::vector<std::string> users;
    // A negative count would turn into a huge size_t in the cast, so it is raised to 0 first.
    users.reserve(static_cast<size_t>(std::max(subscribers, 0)));
    for (int n = 0; n < subscribers; ++n)
        users.push_back(
            ldif.add("user", "User " + std::to_string(n) + " " + demoPerson(n).alias, demoDirectoryId("Directory", n)));
    // Numbers beyond the last subscriber wrap round: with 10 subscribers user(16) is users[6], so
    // a group may then name someone twice.
    const auto user = [&](int n) { return users[static_cast<size_t>(n % subscribers)]; };
    const std::string outsider = ldif.add("user", "Temp Worker", demoDirectoryId("Directory.Outsider", 0));
    constexpr int kContacts = 4;
    std::vector<std::string> contacts;
    contacts.reserve(kContacts);
    for (int n = 0; n < kContacts; ++n)
        contacts.push_back(ldif.add("contact", "Contact " + std::to_string(n), contactId(n)));
    const std::string computer = ldif.add("computer", "OLVANE-DEMO", demoDirectoryId("Directory.Computer", 0));

    // The public lists' groups (lists 0 to 5; list 6 is on the server only) and the
    // groups nested below them.
    const std::string salesTeam = ldif.dnOf("Sales Team");
    // Sales Team is added further down but is already a member here, which closes a loop between
    // the two groups. The text given to dnOf must stay the same as the name given to add.
    const std::string salesEast = ldif.add("group", "Sales East", groupId(0), {user(8), user(9), user(10), salesTeam});
    const std::string support = ldif.dnOf("Support / Tier 1");
    const std::string projectExtended = ldif.dnOf("Project Extended");
    const std::string projectCore =
        ldif.add("group", "Project Core", groupId(1), {user(16), user(17), projectExtended});
    ldif.add("group", "Project Extended", groupId(2), {user(18), user(19), projectCore, outsider});

    ldif.add("group", "All Voice Mail Users", listId(0), users);
    ldif.add("group", "All Voice Mail-Enabled Contacts", listId(1), contacts);
    // user(9) is a direct member and also comes in through Sales East, so one person is reached by
    // two paths.
    ldif.add("group", "Sales Team", listId(2), {user(0), user(1), user(2), user(3), user(9), salesEast, outsider});
    // The list holds itself, and "Former Employee" is never added, so that member points to no
    // entry.
    ldif.add("group", "Support / Tier 1", listId(3),
             {support, user(12), user(13), user(14), computer, ldif.dnOf("Former Employee")});
    ldif.add("group", "O'Neill Project", listId(4), {projectCore, contacts[1], user(15)});
    ldif.add("group", "Escalations \"Urgent\"", listId(5), {support, salesTeam, user(0), contacts[0]});
    ldif.write(ldifPath);
}

} // namespace demo
