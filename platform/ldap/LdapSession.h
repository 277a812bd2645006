#pragma once
// One open, bound connection to a directory server, reduced to the one operation the
// directory client needs: a search that returns whole entries. The real session runs on
// libldap (LibLdapSession.h); tests put a fake in its place (setSessionOpenerForTesting)
// to answer what a test server cannot, such as ranged attribute values.

#include "platform/kernel/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::ldap {

struct LdapEntry
{
    std::string dn;
    // Attribute descriptions as the server sent them ("member;range=0-1499"), each with
    // its values (binary-safe).
    std::vector<std::pair<std::string, std::vector<std::string>>> attributes;

    // The values of the attribute named exactly so (without case); nullptr when absent.
    const std::vector<std::string>* values(const std::string& name) const;
};

enum class SearchScope { Base, Subtree };

class LdapSession
{
public:
    virtual ~LdapSession() = default;

    // Runs one search and returns its LDAP result code (0 on success) with the entries
    // found. A failed search may still have returned some entries.
    virtual int search(const std::string& base, SearchScope scope, const std::string& filter,
                       const std::vector<std::string>& attributes, std::vector<LdapEntry>& entries) = 0;
};

// Opens and binds a session to a server given as "host" or "host:port": S_OK with the
// session, or the failure's code (AdsErrors.h) and no session.
using SessionOpener = std::function<HRESULT(const std::string& server, std::unique_ptr<LdapSession>& session)>;

// The opener the directory client uses: libldap with the machine's directory settings,
// unless a test put its own in place. An empty opener puts the real one back.
const SessionOpener& sessionOpener();
void setSessionOpenerForTesting(SessionOpener opener);

} // namespace platform::ldap
