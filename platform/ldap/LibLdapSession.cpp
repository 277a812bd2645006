/*
 * Opens a libldap connection, secures and binds it, and runs searches whose results are copied
 * into plain LdapEntry values. openLibLdapSession works in a fixed order: check the name, create
 * the handle, set its options, start TLS, bind. Only after the bind succeeds does the caller
 * receive the session. LibLdapSession owns the handle from its creation on, so a failure at a
 * later step releases it too. Errors leave as HRESULTs from opening, but as raw LDAP codes from
 * search.
 */
#include "platform/ldap/LibLdapSession.h"

#include "platform/ldap/AdsErrors.h"

#include <ldap.h>

#include <strings.h>

namespace platform::ldap {

namespace {

class LibLdapSession final : public LdapSession
{
public:
    LibLdapSession(LDAP* ld, int timeoutSeconds) : m_ld(ld), m_timeoutSeconds(timeoutSeconds) {}
    // Unbinding closes the connection and also frees the handle, so m_ld must not be used or
    // released elsewhere.
    ~LibLdapSession() override { ldap_unbind_ext_s(m_ld, nullptr, nullptr); }
    LibLdapSession(const LibLdapSession&) = delete;
    LibLdapSession& operator=(const LibLdapSession&) = delete;

    int search(const std::string& base, SearchScope scope, const std::string& filter,
               const std::vector<std::string>& attributes, std::vector<LdapEntry>& entries) override
    {
        entries.clear();
        // libldap wants a null-terminated array of char pointers. They point into the strings of
        // attributes, which outlive this synchronous call. An empty list leaves only the
        // terminator, which asks for all user attributes.
        std::vector<char*> names;
        names.reserve(attributes.size() + 1);
        for (const std::string& name : attributes)
            names.push_back(const_cast<char*>(name.c_str()));
        names.push_back(nullptr);
        timeval limit = {m_timeoutSeconds, 0};
        LDAPMessage* result = nullptr;
        int rc =
            ldap_search_ext_s(m_ld, base.c_str(), scope == SearchScope::Base ? LDAP_SCOPE_BASE : LDAP_SCOPE_SUBTREE,
                              filter.c_str(), names.data(), 0, nullptr, nullptr, &limit, LDAP_NO_LIMIT, &result);
        // entryOf copies the name and the values, so the entries stay valid after ldap_msgfree
        // releases the message they came from.
        for (LDAPMessage* e = ldap_first_entry(m_ld, result); e != nullptr; e = ldap_next_entry(m_ld, e))
            entries.push_back(entryOf(e));
        ldap_msgfree(result);
        return rc;
    }

private:
    LdapEntry entryOf(LDAPMessage* e) const
    {
        LdapEntry entry;
        if (char* dn = ldap_get_dn(m_ld, e)) {
            entry.dn = dn;
            ldap_memfree(dn);
        }
        BerElement* ber = nullptr;
        // ldap_first_attribute sets ber as the cursor that the later calls advance. Each returned
        // name is a separate allocation, freed once it has been copied.
        for (char* name = ldap_first_attribute(m_ld, e, &ber); name != nullptr;
             name = ldap_next_attribute(m_ld, e, ber)) {
            std::vector<std::string> values;
            if (berval** vals = ldap_get_values_len(m_ld, e, name)) {
                // The array ends with a null pointer. Each value is built from its length, because
                // binary values such as an objectGUID may contain NUL octets.
                for (berval** v = vals; *v != nullptr; ++v)
                    values.emplace_back((*v)->bv_val, (*v)->bv_len);
                ldap_value_free_len(vals);
            }
            entry.attributes.emplace_back(name, std::move(values));
            ldap_memfree(name);
        }
        // The 0 keeps ber_free from freeing the underlying buffer, which belongs to the message
        // and goes with ldap_msgfree.
        if (ber)
            ber_free(ber, 0);
        return entry;
    }

    LDAP* m_ld;
    int m_timeoutSeconds;
};

// One question of the SASL library, in its documented layout; a list of them ends with
// id 0.
struct SaslQuestion
{
    unsigned long id;
    const char* challenge;
    const char* prompt;
    const char* defresult;
    const void* result;
    unsigned len;
};

// Answers libldap's SASL questions with their defaults: the running account's identity.
int quietInteraction(LDAP*, unsigned, void*, void* prompts)
{
    // The answer points at the question's own default text, so nothing is allocated here. A
    // question without a default gets an empty answer of length 0.
    for (auto* p = static_cast<SaslQuestion*>(prompts); p && p->id != 0; ++p) {
        p->result = p->defresult ? p->defresult : "";
        p->len = p->defresult ? static_cast<unsigned>(std::char_traits<char>::length(p->defresult)) : 0;
    }
    return LDAP_SUCCESS;
}

// Chooses one of three binds: simple when an account is set, else SASL when a mechanism is named,
// else anonymous. The account wins if both are set. Starting TLS is the caller's task and must
// come first.
int bind(LDAP* ld, const DirectorySettings& settings)
{
    if (!settings.bindDn.empty()) {
        std::string password;
        // An unusable password file ends the bind before anything is sent, and hresultFromLdap
        // turns this code into E_ADS_LOGON_FAILURE.
        if (!readBindPassword(settings.bindPasswordFile, password))
            return LDAP_INVALID_CREDENTIALS;
        berval credentials = {static_cast<ber_len_t>(password.size()), password.data()};
        const int rc =
            ldap_sasl_bind_s(ld, settings.bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
        password.assign(password.size(), '\0');
        return rc;
    }
    if (!settings.saslMechanism.empty())
        return ldap_sasl_interactive_bind_s(ld, nullptr, settings.saslMechanism.c_str(), nullptr, nullptr,
                                            LDAP_SASL_QUIET, quietInteraction, nullptr);
    // A simple bind with an empty name and an empty password is LDAP's anonymous bind.
    berval anonymous = {0, nullptr};
    return ldap_sasl_bind_s(ld, "", LDAP_SASL_SIMPLE, &anonymous, nullptr, nullptr, nullptr);
}

} // namespace

HRESULT openLibLdapSession(const std::string& server, const DirectorySettings& settings,
                           std::unique_ptr<LdapSession>& session)
{
    // Dropping any earlier session first means that every failure return leaves the caller with
    // none.
    session.reset();
    // A server name is a host with an optional port; anything that could change the
    // address's meaning is refused.
    if (server.empty() || server.find_first_of("/?#@ \t\r\n") != std::string::npos)
        return E_ADS_SERVER_DOWN;
    const std::string uri = (settings.security == DirectorySecurity::Ldaps ? "ldaps://" : "ldap://") + server;
    LDAP* ld = nullptr;
    // This only parses the address and creates the handle; the connection opens with the first
    // operation. The options below can therefore still govern it.
    if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS || ld == nullptr)
        return E_ADS_SERVER_DOWN;
    auto owned = std::make_unique<LibLdapSession>(ld, settings.timeoutSeconds);

    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // With referrals off, libldap does not contact other servers on its own to follow them.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const timeval timeout = {settings.timeoutSeconds, 0};
    // The network timeout limits connecting, and LDAP_OPT_TIMEOUT limits the waiting of
    // synchronous calls.
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout);
    if (settings.security != DirectorySecurity::None) {
        const int demand = LDAP_OPT_X_TLS_DEMAND;
        ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
        if (!settings.caCertFile.empty())
            ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, settings.caCertFile.c_str());
        const int fresh = 0;
        // This builds a new TLS context from the options set so far, so it must come after the
        // certificate options or they would not take effect.
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &fresh);
    }
    if (settings.security == DirectorySecurity::StartTls) {
        // Without TLS the bind does not happen: its password would travel in clear.
        if (ldap_start_tls_s(ld, nullptr, nullptr) != LDAP_SUCCESS)
            return E_ADS_SERVER_DOWN;
    }
    const int rc = bind(ld, settings);
    if (rc != LDAP_SUCCESS)
        return hresultFromLdap(rc);
    session = std::move(owned);
    return S_OK;
}

} // namespace platform::ldap
