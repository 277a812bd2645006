/*
 * Maps LDAP result codes onto a small set of directory status codes, and those codes onto fixed
 * texts. Several results share one code, so the LDAP result cannot be recovered from it. Both
 * switches end in a default, so an unlisted input still gets an answer.
 */
#include "platform/ldap/AdsErrors.h"

#include <ldap.h>

namespace platform::ldap {

HRESULT hresultFromLdap(int ldapResult)
{
    switch (ldapResult) {
    case LDAP_SUCCESS:
        return S_OK;
    case LDAP_NO_SUCH_OBJECT:
        return E_ADS_NO_SUCH_OBJECT;
    case LDAP_INVALID_CREDENTIALS:
        return E_ADS_LOGON_FAILURE;
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_CONFIDENTIALITY_REQUIRED:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INSUFFICIENT_ACCESS:
    case LDAP_UNWILLING_TO_PERFORM:
        return E_ADS_ACCESS_DENIED;
    case LDAP_INVALID_DN_SYNTAX:
        return E_ADS_BAD_PATHNAME;
    // Failures that libldap reports itself, such as a lost connection or a timeout, and the
    // answers of a busy or unavailable server end in the same code.
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT:
    case LDAP_TIMELIMIT_EXCEEDED:
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
        return E_ADS_SERVER_DOWN;
    default:
        return E_ADS_OPERATIONS_ERROR;
    }
}

std::string adsErrorText(HRESULT hr)
{
    switch (hr) {
    case E_ADS_BAD_PATHNAME:
        return "An invalid directory pathname was passed";
    case E_ADS_NO_SUCH_INTERFACE:
        return "No such interface supported";
    case E_ADS_ACCESS_DENIED:
        return "General access denied error";
    case E_ADS_LOGON_FAILURE:
        return "Logon failure: unknown user name or bad password.";
    case E_ADS_NO_SUCH_OBJECT:
        return "There is no such object on the server.";
    case E_ADS_SERVER_DOWN:
        return "The server is not operational.";
    // E_ADS_OPERATIONS_ERROR has no case of its own and gets its text here.
    default:
        return "An operations error occurred.";
    }
}

} // namespace platform::ldap
