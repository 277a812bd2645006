#include "platform/ldap/ADsGroup.h"

#include "platform/ldap/AdsErrors.h"
#include "platform/ldap/DirectoryId.h"
#include "platform/ldap/LibLdapSession.h"

#include <ldap.h>

#include <strings.h>

#include <charconv>
#include <mutex>

namespace platform::ldap {

namespace {

constexpr const char* kScheme = "LDAP://";

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The naming context to search: the root entry's defaultNamingContext, else its first
// namingContexts value.
int namingContext(LdapSession& session, std::string& base)
{
    std::vector<LdapEntry> entries;
    const int rc =
        session.search("", SearchScope::Base, "(objectClass=*)", {"defaultNamingContext", "namingContexts"}, entries);
    if (rc != LDAP_SUCCESS)
        return rc;
    for (const LdapEntry& root : entries) {
        for (const char* name : {"defaultNamingContext", "namingContexts"}) {
            if (const auto* values = root.values(name); values && !values->empty()) {
                base = values->front();
                return LDAP_SUCCESS;
            }
        }
    }
    return LDAP_NO_SUCH_OBJECT;
}

bool isGroup(const LdapEntry& entry)
{
    if (const auto* classes = entry.values("objectClass"))
        for (const std::string& c : *classes)
            if (strcasecmp(c.c_str(), "group") == 0)
                return true;
    return false;
}

// The first relative name of a DN as the directory wrote it: up to its first comma that
// no backslash escapes.
std::string relativeName(const std::string& dn)
{
    for (size_t i = 0; i < dn.size(); ++i) {
        if (dn[i] == '\\')
            ++i;
        else if (dn[i] == ',')
            return dn.substr(0, i);
    }
    return dn;
}

// The range of an attribute description "member;range=<low>-<high>": true with high set
// to -1 for "*".
bool parseRange(const std::string& description, long long& low, long long& high)
{
    const std::string prefix = "member;range=";
    if (!startsWithNoCase(description, prefix))
        return false;
    const std::string range = description.substr(prefix.size());
    const size_t dash = range.find('-');
    if (dash == std::string::npos)
        return false;
    const char* first = range.data();
    if (std::from_chars(first, first + dash, low).ptr != first + dash)
        return false;
    const std::string upper = range.substr(dash + 1);
    if (upper == "*") {
        high = -1;
        return true;
    }
    return std::from_chars(upper.data(), upper.data() + upper.size(), high).ptr == upper.data() + upper.size() &&
           high >= low;
}

SessionOpener& installedOpener()
{
    static SessionOpener opener;
    return opener;
}

// The session of the groups bound last, while one of them is open: it closes with the
// last group that uses it, so no connection outlives the objects read through it.
class OpenSession
{
public:
    // The session to the server, with its naming context, while a group still holds it;
    // nullptr otherwise. The settings were read when the session was opened: a walk into
    // nested groups goes on over the connection it started with.
    std::shared_ptr<LdapSession> find(const std::string& server, std::string& base)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (server != m_server)
            return nullptr;
        std::shared_ptr<LdapSession> session = m_session.lock();
        if (session)
            base = m_base;
        return session;
    }
    void keep(const std::string& server, const std::shared_ptr<LdapSession>& session, const std::string& base)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_server = server;
        m_session = session;
        m_base = base;
    }

private:
    std::mutex m_mutex;
    std::string m_server;
    std::weak_ptr<LdapSession> m_session;
    std::string m_base;
};

OpenSession& openSession()
{
    static OpenSession session;
    return session;
}

} // namespace

const std::vector<std::string>* LdapEntry::values(const std::string& name) const
{
    for (const auto& [description, vals] : attributes)
        if (strcasecmp(description.c_str(), name.c_str()) == 0)
            return &vals;
    return nullptr;
}

const SessionOpener& sessionOpener()
{
    static const SessionOpener real = [](const std::string& server, std::unique_ptr<LdapSession>& session) {
        return openLibLdapSession(server, readDirectorySettings(), session);
    };
    return installedOpener() ? installedOpener() : real;
}

void setSessionOpenerForTesting(SessionOpener opener)
{
    installedOpener() = std::move(opener);
}

std::string serverOfPath(const std::string& ldapPath)
{
    if (!startsWithNoCase(ldapPath, kScheme))
        return {};
    const std::string rest = ldapPath.substr(std::string(kScheme).size());
    return rest.substr(0, rest.find('/'));
}

ADsGroup::ADsGroup(std::shared_ptr<LdapSession> session, std::string dn)
    : m_session(std::move(session)), m_dn(std::move(dn))
{
}

HRESULT ADsGroup::fetchRange()
{
    // The first request asks for the whole attribute; a server that splits it answers
    // with its first range, and each later request asks for the range after the last.
    const std::string attribute =
        m_rangeStart == 0 ? std::string("member") : "member;range=" + std::to_string(m_rangeStart) + "-*";
    std::vector<LdapEntry> entries;
    const int rc = m_session->search(m_dn, SearchScope::Base, "(objectClass=*)", {attribute}, entries);
    if (rc != LDAP_SUCCESS || entries.empty()) {
        m_rangeStart = -1;
        return rc != LDAP_SUCCESS ? hresultFromLdap(rc) : E_ADS_NO_SUCH_OBJECT;
    }
    m_values.clear();
    m_next = 0;
    const long long asked = m_rangeStart;
    m_rangeStart = -1;
    for (const auto& [description, values] : entries.front().attributes) {
        long long low = 0;
        long long high = 0;
        if (strcasecmp(description.c_str(), "member") == 0) {
            m_values = values;
        } else if (parseRange(description, low, high)) {
            // A range that does not start where it was asked for, or does not move on,
            // would repeat or skip members: the enumeration fails instead.
            if (low != asked || (high >= 0 && high + 1 <= asked))
                return E_ADS_OPERATIONS_ERROR;
            m_values = values;
            if (high >= 0)
                m_rangeStart = high + 1;
        }
    }
    return S_OK;
}

void ADsGroup::takeWholeMembers(LdapEntry& entry)
{
    for (const auto& attribute : entry.attributes)
        if (startsWithNoCase(attribute.first, "member;"))
            return;
    for (auto& [description, values] : entry.attributes) {
        if (strcasecmp(description.c_str(), "member") == 0) {
            m_values = std::move(values);
            m_next = 0;
            m_rangeStart = -1;
            return;
        }
    }
}

HRESULT ADsGroup::Next(ADsObject& member)
{
    member = ADsObject{};
    while (m_next >= m_values.size()) {
        if (m_rangeStart < 0)
            return S_FALSE;
        if (const HRESULT hr = fetchRange(); hr != S_OK) {
            m_values.clear();
            return hr;
        }
    }
    member.dn = m_values[m_next++];
    member.Name = relativeName(member.dn);
    std::vector<LdapEntry> entries;
    const int rc =
        m_session->search(member.dn, SearchScope::Base, "(objectClass=*)", {"objectClass", "objectGUID"}, entries);
    if (rc != LDAP_SUCCESS)
        return hresultFromLdap(rc);
    if (entries.empty())
        return E_ADS_NO_SUCH_OBJECT;
    if (const auto* classes = entries.front().values("objectClass"); classes && !classes->empty())
        member.Class = classes->back();
    if (const auto* guid = entries.front().values("objectGUID"); guid && !guid->empty())
        member.GUID = directoryIdText(guid->front());
    return S_OK;
}

namespace {

// What the bind's search asks of the object: its classes, and a group's members.
const std::vector<std::string> kBindAttributes = {"objectClass", "member"};

// The group the search found: the first entry, when it is a group, with the members the
// search returned.
HRESULT groupOfEntries(std::shared_ptr<LdapSession> session, std::vector<LdapEntry>& entries,
                       std::unique_ptr<ADsGroup>& group)
{
    if (entries.empty())
        return E_ADS_NO_SUCH_OBJECT;
    if (!isGroup(entries.front()))
        return E_ADS_NO_SUCH_INTERFACE;
    group = std::make_unique<ADsGroup>(std::move(session), entries.front().dn);
    group->takeWholeMembers(entries.front());
    return S_OK;
}

} // namespace

HRESULT ADsOpenGroup(const std::string& ldapPath, std::unique_ptr<ADsGroup>& group)
{
    group.reset();
    const std::string server = serverOfPath(ldapPath);
    const std::string rest = startsWithNoCase(ldapPath, kScheme) ? ldapPath.substr(std::string(kScheme).size()) : "";
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return E_ADS_BAD_PATHNAME;
    const std::string object = rest.substr(slash + 1);
    const std::string prefix = "<GUID=";
    if (!startsWithNoCase(object, prefix) || object.back() != '>')
        return E_ADS_BAD_PATHNAME;
    const auto guid = parseDirectoryId(object.substr(prefix.size(), object.size() - prefix.size() - 1));
    if (!guid)
        return E_ADS_BAD_PATHNAME;

    const std::string filter = "(objectGUID=" + guidFilterValue(*guid) + ")";
    std::vector<LdapEntry> entries;
    std::shared_ptr<LdapSession> session;
    std::string base;
    // A group of the same server bound while another is still open (a walk into nested
    // groups) shares its session; one that has gone down is replaced below.
    const bool shareable = !installedOpener();
    if (shareable && (session = openSession().find(server, base))) {
        if (session->search(base, SearchScope::Subtree, filter, kBindAttributes, entries) == LDAP_SUCCESS)
            return groupOfEntries(std::move(session), entries, group);
        session.reset();
        entries.clear();
    }

    const DirectorySettings settings = shareable ? readDirectorySettings() : DirectorySettings{};
    std::unique_ptr<LdapSession> opened;
    const HRESULT opening = shareable ? openLibLdapSession(server, settings, opened) : sessionOpener()(server, opened);
    if (opening != S_OK || !opened)
        return opening != S_OK ? opening : E_ADS_SERVER_DOWN;
    session = std::move(opened);
    if (const int rc = namingContext(*session, base); rc != LDAP_SUCCESS)
        return hresultFromLdap(rc);
    if (shareable)
        openSession().keep(server, session, base);
    const int rc = session->search(base, SearchScope::Subtree, filter, kBindAttributes, entries);
    if (rc != LDAP_SUCCESS)
        return hresultFromLdap(rc);
    return groupOfEntries(std::move(session), entries, group);
}

} // namespace platform::ldap
