#pragma once
// The directory session on OpenLDAP's libldap: connects to "host" or "host:port" over
// ldap:// (or ldaps:// when the settings ask for it), upgrades with StartTLS when asked,
// and binds as the directory settings say (DirectorySettings.h): a simple bind only over
// TLS, else the running account's SASL mechanism, else anonymously.

#include "platform/ldap/DirectorySettings.h"
#include "platform/ldap/LdapSession.h"

namespace platform::ldap {

// Opens and binds a session: S_OK with the session, else the failure's code (the server
// not reached or TLS not established: E_ADS_SERVER_DOWN; a refused bind: E_ADS_LOGON_FAILURE
// or E_ADS_ACCESS_DENIED; an unreadable password file: E_ADS_LOGON_FAILURE) and no session.
HRESULT openLibLdapSession(const std::string& server, const DirectorySettings& settings,
                           std::unique_ptr<LdapSession>& session);

} // namespace platform::ldap
