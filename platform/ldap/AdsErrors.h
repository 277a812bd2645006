#pragma once
// The status codes the directory client answers with, as the directory service
// interfaces of Windows give them (HRESULTs), with their texts. The export program turns
// a failed code into its run-time error: the code as the error number, the text as its
// description.

#include "platform/kernel/WinTypes.h"

#include <string>

namespace platform::ldap {

constexpr HRESULT E_ADS_BAD_PATHNAME = static_cast<HRESULT>(0x80005000);
constexpr HRESULT E_ADS_NO_SUCH_INTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_ADS_ACCESS_DENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_ADS_LOGON_FAILURE = static_cast<HRESULT>(0x8007052E);
constexpr HRESULT E_ADS_OPERATIONS_ERROR = static_cast<HRESULT>(0x80072020);
constexpr HRESULT E_ADS_NO_SUCH_OBJECT = static_cast<HRESULT>(0x80072030);
constexpr HRESULT E_ADS_SERVER_DOWN = static_cast<HRESULT>(0x8007203A);

// The code for the result of an LDAP operation (an LDAP result or libldap error code).
HRESULT hresultFromLdap(int ldapResult);

// The text of a code; for a code of none of the kinds above, "An operations error
// occurred." Never empty.
std::string adsErrorText(HRESULT hr);

} // namespace platform::ldap
