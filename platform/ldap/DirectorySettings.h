#pragma once
// How this machine reaches its directory: the values of the registry key
// HKLM\Software\Zorva Systems\VELKAR_Backup\Directory in the machine folder, read anew for
// every connection.
//
//   "Security"         "StartTLS" or "LDAPS"; anything else (or nothing) is plain LDAP,
//                      except that a password is never sent without TLS: with a
//                      "BindDN" the connection uses StartTLS unless "LDAPS" is chosen.
//   "BindDN"           the account for a simple bind; its password is the first line
//                      of the file "BindPasswordFile" names, which must be a regular
//                      file owned by the running user and readable by nobody else.
//   "SaslMechanism"    without "BindDN": the SASL mechanism of the running account
//                      ("EXTERNAL", "GSSAPI"); without either, the bind is anonymous.
//   "CACertFile"       the certificate authorities that TLS trusts (else the system's).
//   "TimeoutSeconds"   (number) the time allowed to connect and for each operation;
//                      10 when missing or 0.

#include <cstdint>
#include <string>

namespace platform::ldap {

enum class DirectorySecurity { None, StartTls, Ldaps };

struct DirectorySettings
{
    DirectorySecurity security = DirectorySecurity::None;
    std::string bindDn;
    std::string bindPasswordFile;
    std::string saslMechanism;
    std::string caCertFile;
    int32_t timeoutSeconds = 10;
};

inline constexpr const char* kDirectorySettingsKey = "Software\\Zorva Systems\\VELKAR_Backup\\Directory";

// The settings as the registry holds them now, with the TLS rule above applied.
DirectorySettings readDirectorySettings();

// The password in the file, first line without its line end; false (and no password)
// when the file is missing, not a regular file, not the running user's, or open to its
// group or to others. The password is never logged.
bool readBindPassword(const std::string& path, std::string& password);

} // namespace platform::ldap
