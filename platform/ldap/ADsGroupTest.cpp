// Binding to groups by GUID and reading their members: against a slapd of our own for
// what a directory server really answers, and against a fake session for the ranged
// member values that only large directories send.

#include "platform/ldap/ADsGroup.h"

#include "demo/DirectoryLdif.h"
#include "demo/SlapdDirectory.h"
#include "platform/ldap/AdsErrors.h"
#include "platform/ldap/DirectorySettings.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"
#include "tools/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <ldap.h>

#include <map>

namespace platform::ldap {
namespace {

// Each id is 32 lower-case hexadecimal digits, the same form in which ADsObject gives a GUID, so
// one constant serves both to build a path and to compare with what Next returns.
constexpr const char* kSales = "5a1e5000000000000000000000000001";
constexpr const char* kEast = "5a1e5000000000000000000000000002";
constexpr const char* kAnn = "a0000000000000000000000000000001";
constexpr const char* kBob = "a0000000000000000000000000000002";
constexpr const char* kCarol = "c0000000000000000000000000000003";
constexpr const char* kPrinter = "d0000000000000000000000000000004";

// Flattens the whole enumeration into one string, so that a single comparison checks order, class,
// name and GUID. A member that fails appears as "!" and its name, which Next fills from the DN
// before it looks the entry up.
std::string members(ADsGroup& group, std::vector<HRESULT>* failures = nullptr)
{
    std::string listed;
    ADsObject member;
    // Only S_FALSE ends the loop, because a failure may concern just one member. It still
    // terminates when a range fails, since Next answers S_FALSE on every later call.
    for (HRESULT hr; (hr = group.Next(member)) != S_FALSE;) {
        if (hr != S_OK) {
            if (failures)
                failures->push_back(hr);
            listed += "!" + member.Name + ";";
            continue;
        }
        listed += member.Class + " " + member.Name + " " + member.GUID + ";";
    }
    return listed;
}

// The folder and the server are static and shared by the suite's tests, while machine belongs to
// the fixture object, which googletest constructs anew for each test.
class ADsGroupTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = new tools::TempFolder;
        demo::DirectoryLdif ldif("DC=velkar,DC=test");
        const std::string ann = ldif.add("user", "Ann Archer", kAnn);
        // The comma in this name makes the directory's DN carry an escaped comma, which
        // relativeName must step over rather than cut at.
        const std::string bob = ldif.add("user", "Smith, Bob", kBob);
        const std::string carol = ldif.add("contact", "Carol Contact", kCarol);
        const std::string printer = ldif.add("computer", "PRINTER01", kPrinter);
        // The DN of Sales is needed before that group is added, because Sales East lists Sales and
        // Sales lists Sales East. Neither group could otherwise be written first.
        const std::string sales = ldif.dnOf("Sales");
        const std::string east = ldif.add("group", "Sales East", kEast, {bob, sales});
        // "Gone Away" is given a DN but never added, so this membership names no object. Bob
        // stands after it to show that reading goes on past the failure.
        ldif.add("group", "Sales", kSales, {ann, carol, printer, east, ldif.dnOf("Gone Away"), bob});
        ldif.write(s_folder->path() + "/d.ldif");
        s_server = new demo::SlapdServer(s_folder->path(), s_folder->path() + "/d.ldif");
    }
    static void TearDownTestSuite()
    {
        // The server goes first because it was started on the folder's path.
        delete s_server;
        delete s_folder;
    }
    // A fatal failure here keeps the test body from running, so a server that did not start is
    // reported with its own error instead of as failed binds.
    void SetUp() override { ASSERT_TRUE(s_server->started()) << s_server->error(); }
    // An empty opener restores the real one and also lets ADsOpenGroup share sessions again, which
    // it does only while no opener is installed.
    void TearDown() override { setSessionOpenerForTesting({}); }

    // The id is put in unchecked, so tests can also build malformed paths with it.
    static std::string path(const std::string& id) { return "LDAP://" + s_server->server() + "/<GUID=" + id + ">"; }

    TempMachineFolder machine;
    static tools::TempFolder* s_folder;
    static demo::SlapdServer* s_server;
};

tools::TempFolder* ADsGroupTest::s_folder = nullptr;
demo::SlapdServer* ADsGroupTest::s_server = nullptr;

TEST_F(ADsGroupTest, MembersInDirectoryOrderWithClassGuidAndName)
{
    std::unique_ptr<ADsGroup> group;
    ASSERT_EQ(ADsOpenGroup(path(kSales), group), S_OK);
    std::vector<HRESULT> failures;
    // The class is the last objectClass value. Sales East is listed as one member and not walked
    // into, so the cycle between the two groups does no harm here.
    EXPECT_EQ(members(*group, &failures), std::string("user CN=Ann Archer ") + kAnn + ";contact CN=Carol Contact " +
                                              kCarol + ";computer CN=PRINTER01 " + kPrinter + ";group CN=Sales East " +
                                              kEast + ";!CN=Gone Away;user CN=Smith\\, Bob " + kBob + ";");
    // The member that names nothing is reported, and the members after it still come.
    EXPECT_EQ(failures, std::vector<HRESULT>{E_ADS_NO_SUCH_OBJECT});
    // The GUID's hexadecimal digits match in either case.
    std::string upper = kEast;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // ADsOpenGroup resets the group before it looks for a session to share. That releases the last
    // holder of the earlier session, so this bind opens a new connection.
    ASSERT_EQ(ADsOpenGroup(path(upper), group), S_OK);
    EXPECT_EQ(members(*group), std::string("user CN=Smith\\, Bob ") + kBob + ";group CN=Sales " + kSales + ";");
}

TEST_F(ADsGroupTest, PathsThatNameNoGroup)
{
    const std::string server = s_server->server();
    // The path is checked in full before any session is opened, so the E_ADS_BAD_PATHNAME cases
    // never reach a server. The all-f id is well formed but matches no entry, and Ann's id finds
    // an entry whose classes do not include group.
    const std::pair<std::string, HRESULT> cases[] = {
        {path("5a1e500000000000000000000000000"), E_ADS_BAD_PATHNAME},   // 31 digits
        {path("5a1e50000000000000000000000000011"), E_ADS_BAD_PATHNAME}, // 33 digits
        {path(std::string(5000, '5')), E_ADS_BAD_PATHNAME},
        {path(" 5a1e5000000000000000000000000001"), E_ADS_BAD_PATHNAME},
        {path("5a1e5000-0000-0000-0000-000000000001"), E_ADS_BAD_PATHNAME},
        {path("5a1e500000000000000000000000000*"), E_ADS_BAD_PATHNAME},
        {path(""), E_ADS_BAD_PATHNAME},
        {"LDAP://" + server + "/CN=Sales,CN=Users,DC=velkar,DC=test", E_ADS_BAD_PATHNAME},
        {"GC://" + server + "/<GUID=" + kSales + ">", E_ADS_BAD_PATHNAME},
        {"LDAP://" + server, E_ADS_BAD_PATHNAME},
        {path("ffffffffffffffffffffffffffffffff"), E_ADS_NO_SUCH_OBJECT},
        {path(kAnn), E_ADS_NO_SUCH_INTERFACE},
        {"LDAP://127.0.0.1:" + std::to_string(demo::freeLoopbackPort()) + "/<GUID=" + kSales + ">", E_ADS_SERVER_DOWN},
        {"LDAP:///<GUID=" + std::string(kSales) + ">", E_ADS_SERVER_DOWN},
        {"LDAP://evil@127.0.0.1/<GUID=" + std::string(kSales) + ">", E_ADS_SERVER_DOWN},
    };
    for (const auto& [ldapPath, expected] : cases) {
        std::unique_ptr<ADsGroup> group;
        // The path is cut to 120 characters in the message because one case carries 5000 digits.
        EXPECT_EQ(ADsOpenGroup(ldapPath, group), expected) << ldapPath.substr(0, 120);
        EXPECT_FALSE(group);
    }
}

TEST_F(ADsGroupTest, APasswordIsNeverSentWithoutTls)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, utf8ToUtf16(kDirectorySettingsKey).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string dn = u"CN=admin,DC=velkar,DC=test";
    // The size is in bytes and includes the terminating null: 26 characters give (26 + 1) * 2 =
    // 54.
    RegSetValueExW(key, u"BindDN", 0, REG_SZ, reinterpret_cast<const BYTE*>(dn.c_str()),
                   static_cast<DWORD>((dn.size() + 1) * 2));
    RegCloseKey(key);
    // The test server offers no StartTLS: the bind is not tried at all.
    std::unique_ptr<ADsGroup> group;
    EXPECT_EQ(ADsOpenGroup(path(kSales), group), E_ADS_SERVER_DOWN);
}

TEST(ADsGroupRefusingTest, ARefusedAnonymousBindIsAccessDenied)
{
    TempMachineFolder machine;
    tools::TempFolder folder;
    demo::DirectoryLdif ldif("DC=velkar,DC=test");
    ldif.add("group", "Sales", kSales);
    ldif.write(folder.path() + "/d.ldif");
    // The server is declared after the folder and is therefore destroyed before it. This test
    // needs its own server because the suite's one accepts anonymous binds.
    demo::SlapdServer server(folder.path(), folder.path() + "/d.ldif", {.refuseAnonymous = true});
    ASSERT_TRUE(server.started()) << server.error();
    std::unique_ptr<ADsGroup> group;
    EXPECT_EQ(ADsOpenGroup("LDAP://" + server.server() + "/<GUID=" + kSales + ">", group), E_ADS_ACCESS_DENIED);
}

// A directory that hands out "member" in ranges of a fixed size, as a large directory
// does; optionally one that answers a range it was not asked for.
class RangedSession : public LdapSession
{
public:
    RangedSession(int memberCount, int rangeSize, bool repeatFirstRange = false)
        : m_count(memberCount), m_size(rangeSize), m_repeat(repeatFirstRange)
    {
    }

    // Tells the group code's requests apart by base and scope: an empty base is the root entry, a
    // subtree search is the bind, the group's own DN is a request for members, and any other base
    // is a member's lookup.
    int search(const std::string& base, SearchScope scope, const std::string& filter,
               const std::vector<std::string>& attributes, std::vector<LdapEntry>& entries) override
    {
        entries.clear();
        if (base.empty()) {
            // Without a defaultNamingContext, the bind has to fall back to the first
            // namingContexts value.
            entries.push_back({"", {{"namingContexts", {"DC=big"}}}});
        } else if (scope == SearchScope::Subtree) {
            EXPECT_EQ(filter, "(objectGUID=\\5a\\1e\\50\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\00\\01)");
            entries.push_back({"CN=Big,DC=big", {{"objectClass", {"top", "group"}}}});
            if (atBind != AtBind::Nothing) {
                const int count = atBind == AtBind::Whole ? m_count : std::min(m_size, m_count);
                std::vector<std::string> values;
                for (int i = 0; i < count; ++i)
                    values.push_back("CN=m" + std::to_string(i) + ",DC=big");
                entries.back().attributes.push_back(
                    {atBind == AtBind::Whole ? "member" : "member;range=0-" + std::to_string(count - 1), values});
            }
        } else if (base == "CN=Big,DC=big") {
            // Counts only requests for the group's members, not the bind or the lookups of single
            // members.
            ++rangeRequests;
            int low = 0;
            // A plain "member" starts at 0. From "member;range=1500-*" the text after the prefix
            // is "1500-*", and stoi stops at the dash and gives 1500.
            if (attributes.front() != "member")
                low = std::stoi(attributes.front().substr(std::string("member;range=").size()));
            if (m_repeat && low > 0)
                low = 0;
            // With 3500 members in ranges of 1500, low 3000 gives high = min(4500, 3500) - 1 =
            // 3499, the last member, so the upper bound is written as "*". With no members high is
            // -1, and the answer is an empty "0-*".
            const int high = std::min(low + m_size, m_count) - 1;
            std::vector<std::string> values;
            for (int i = low; i <= high; ++i)
                values.push_back("CN=m" + std::to_string(i) + ",DC=big");
            const std::string upper = high + 1 >= m_count ? "*" : std::to_string(high);
            entries.push_back({base, {{"member;range=" + std::to_string(low) + "-" + upper, values}}});
        } else {
            // The number starts after "CN=m": for "CN=m12,DC=big" the comma is at 6, so 6 - 4 = 2
            // characters give "12".
            const std::string id = base.substr(4, base.find(',') - 4);
            // The GUID is one octet repeated 16 times and recurs after 256 members, so it does not
            // identify a member; the name does.
            entries.push_back({base,
                               {{"objectClass", {"top", "person", "organizationalPerson", "user"}},
                                {"objectGUID", {std::string(16, static_cast<char>(std::stoi(id) % 256))}}}});
        }
        return LDAP_SUCCESS;
    }

    int rangeRequests = 0;
    // What the bind's search returns of the members besides the classes: nothing, the
    // whole attribute, or its first range.
    enum class AtBind { Nothing, Whole, FirstRange };
    AtBind atBind = AtBind::Nothing;

private:
    int m_count;
    int m_size;
    bool m_repeat;
};

// Reads every member of a ranged session's group, which must be its users "CN=m<n>" in
// order; how many there were.
int membersInOrder(ADsGroup& group)
{
    ADsObject member;
    int seen = 0;
    // The end and a failure both stop the loop, so callers must compare the count to notice an
    // enumeration that broke off early.
    while (group.Next(member) == S_OK) {
        EXPECT_EQ(member.Name, "CN=m" + std::to_string(seen));
        EXPECT_EQ(member.Class, "user");
        // EXPECT_EQ does not stop the loop; leaving here avoids a failure for each remaining
        // member and keeps the count short.
        if (member.Name != "CN=m" + std::to_string(seen))
            break;
        ++seen;
    }
    return seen;
}

TEST(ADsGroupRangedTest, EveryRangeIsReadOnceAndInOrder)
{
    // Requests are the count divided by the size, rounded up, but at least one: an empty group is
    // still asked once, and 1500 of 1500 needs no second request because the first answer already
    // ends in "*".
    const struct
    {
        int count;
        int size;
        int requests;
    } cases[] = {{3500, 1500, 3}, {1500, 1500, 1}, {1501, 1500, 2}, {0, 1500, 1}, {7, 1, 7}};
    for (const auto& c : cases) {
        RangedSession* session = nullptr;
        setSessionOpenerForTesting([&](const std::string& server, std::unique_ptr<LdapSession>& out) {
            EXPECT_EQ(server, "dc01");
            auto made = std::make_unique<RangedSession>(c.count, c.size);
            // The pointer is taken before ownership moves on. The group keeps the session alive,
            // so the counter may be read only while the group exists.
            session = made.get();
            out = std::move(made);
            return S_OK;
        });
        std::unique_ptr<ADsGroup> group;
        ASSERT_EQ(ADsOpenGroup("LDAP://dc01/<GUID=5a1e5000000000000000000000000001>", group), S_OK);
        EXPECT_EQ(membersInOrder(*group), c.count);
        EXPECT_EQ(session->rangeRequests, c.requests) << c.count << "/" << c.size;
        // The opener captures locals of this iteration by reference and must be removed before
        // they go out of scope.
        setSessionOpenerForTesting({});
    }
}

TEST(ADsGroupRangedTest, ARangeThatDoesNotMoveOnEndsTheEnumerationWithAFailure)
{
    setSessionOpenerForTesting([](const std::string&, std::unique_ptr<LdapSession>& out) {
        // The first answer is 0-999, so the next request starts at 1000. It is answered from 0
        // again, and fetchRange rejects it because the start is not the one asked for.
        out = std::make_unique<RangedSession>(3000, 1000, true);
        return S_OK;
    });
    std::unique_ptr<ADsGroup> group;
    ASSERT_EQ(ADsOpenGroup("LDAP://dc01/<GUID=5a1e5000000000000000000000000001>", group), S_OK);
    ADsObject member;
    int seen = 0;
    HRESULT hr = S_OK;
    while ((hr = group->Next(member)) == S_OK)
        ++seen;
    EXPECT_EQ(seen, 1000);
    EXPECT_EQ(hr, E_ADS_OPERATIONS_ERROR);
    // Next clears the member before it fetches, so an empty DN tells a failed range from a failed
    // member.
    EXPECT_TRUE(member.dn.empty());
    EXPECT_EQ(group->Next(member), S_FALSE);
    setSessionOpenerForTesting({});
}

TEST(ADsGroupRangedTest, MembersTheBindReturnedWholeAreNotAskedForAgain)
{
    // A range of them is no whole: the group asks for every range as before.
    for (const auto atBind : {RangedSession::AtBind::Whole, RangedSession::AtBind::FirstRange}) {
        RangedSession* session = nullptr;
        setSessionOpenerForTesting([&](const std::string&, std::unique_ptr<LdapSession>& out) {
            auto made = std::make_unique<RangedSession>(2500, 1500);
            made->atBind = atBind;
            session = made.get();
            out = std::move(made);
            return S_OK;
        });
        std::unique_ptr<ADsGroup> group;
        ASSERT_EQ(ADsOpenGroup("LDAP://dc01/<GUID=5a1e5000000000000000000000000001>", group), S_OK);
        EXPECT_EQ(membersInOrder(*group), 2500);
        // For 2500 members, the whole attribute leaves nothing to ask for. The first range is
        // discarded, and the group reads 0-1499 and 1500-* itself, which makes 2 requests.
        EXPECT_EQ(session->rangeRequests, atBind == RangedSession::AtBind::Whole ? 0 : 2);
        setSessionOpenerForTesting({});
    }
}

} // namespace
} // namespace platform::ldap
