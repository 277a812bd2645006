#pragma once
// The directory's groups as the membership export binds to them: a bind by the LDAP path
// "LDAP://<server>/<GUID=<32 hexadecimal digits>>" to an object that must be a group, and
// its members one by one with their class, directory id (GUID) and name.
//
// The bind is a search of the server's naming context for the object whose objectGUID
// holds the id's octets; it asks for the members too, so a group of modest size costs one
// request. Members are read from the group's "member" values, in the order
// the server gives them; a server that hands out a large group in ranges
// ("member;range=0-1499", ...) is asked for each next range until the last ("...-*").
// Every failure answers with the code of AdsErrors.h.

#include "platform/ldap/LdapSession.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ldap {

// One member of a group.
struct ADsObject
{
    std::string dn;
    std::string Class; // the object's most specific class: the last objectClass value
    std::string GUID;  // its objectGUID as 32 lower-case hexadecimal digits; "" without one
    std::string Name;  // its relative name, as "CN=Joe Smith"
};

class ADsGroup
{
public:
    ADsGroup(std::shared_ptr<LdapSession> session, std::string dn);

    const std::string& dn() const { return m_dn; }

    // The next member: S_OK with the member filled; S_FALSE when there are no more. A
    // member whose entry cannot be read (it names no object, or the server refuses it)
    // answers with the failure's code and its dn filled, and the next call goes on with
    // the member after it. A range that cannot be read answers with the failure's code,
    // an empty dn, and ends the enumeration (every later call answers S_FALSE).
    HRESULT Next(ADsObject& member);

    // Takes the members the bind's search returned with the group, when it returned the
    // whole "member" attribute (no range of it): the group then does not ask for them again.
    void takeWholeMembers(LdapEntry& entry);

private:
    HRESULT fetchRange();

    std::shared_ptr<LdapSession> m_session;
    std::string m_dn;
    std::vector<std::string> m_values; // the member values fetched so far, not yet handed out
    size_t m_next = 0;
    long long m_rangeStart = 0; // first value of the next range to ask for; -1 once all are read
};

// Binds to the group that an LDAP path names: S_OK with the group; E_ADS_BAD_PATHNAME
// for a path that is not "LDAP://server/<GUID=...>" with exactly 32 hexadecimal digits;
// E_ADS_NO_SUCH_OBJECT when no object has that GUID; E_ADS_NO_SUCH_INTERFACE when the
// object is no group; the session's failure when the server cannot be reached or refuses
// the bind.
HRESULT ADsOpenGroup(const std::string& ldapPath, std::unique_ptr<ADsGroup>& group);

// The server part of an LDAP path ("" when the path has none).
std::string serverOfPath(const std::string& ldapPath);

} // namespace platform::ldap
