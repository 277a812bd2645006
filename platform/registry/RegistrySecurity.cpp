// The key security calls of the registry: one self-relative descriptor per key in the
// store, merged and returned part by part.

#include "platform/kernel/SecurityDescriptor.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryHandles.h"

#include <cstring>

namespace platform {
namespace {

// The rights a handle needs to set (or read) the parts the information names.
REGSAM rightsFor(DWORD information, bool set)
{
    REGSAM rights = 0;
    if ((information & (OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION)) != 0)
        rights |= set ? WRITE_OWNER : READ_CONTROL;
    if ((information & DACL_SECURITY_INFORMATION) != 0)
        rights |= set ? WRITE_DAC : READ_CONTROL;
    if ((information & SACL_SECURITY_INFORMATION) != 0)
        rights |= ACCESS_SYSTEM_SECURITY;
    return rights;
}

// The key's descriptor as parts; a key without one has none.
LONG storedParts(RegKeyId key, SecurityParts* parts)
{
    std::string stored;
    LONG rc = RegistryStore::instance().security(key, &stored);
    if (rc != ERROR_SUCCESS)
        return rc;
    *parts = SecurityParts();
    return stored.empty() ? ERROR_SUCCESS : parseSecurityDescriptor(stored, parts);
}

} // namespace
} // namespace platform

LONG RegSetKeySecurity(HKEY hKey, DWORD SecurityInformation, const void* pSecurityDescriptor)
{
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, platform::rightsFor(SecurityInformation, true), &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::SecurityParts given;
    rc = platform::parseSecurityDescriptor(pSecurityDescriptor, &given);
    if (rc != ERROR_SUCCESS)
        return rc;
    return platform::RegistryStore::instance().setSecurity(key.id, given, SecurityInformation);
}

LONG RegGetKeySecurity(HKEY hKey, DWORD SecurityInformation, void* pSecurityDescriptor, DWORD* lpcbSecurityDescriptor)
{
    if (lpcbSecurityDescriptor == nullptr)
        return ERROR_INVALID_PARAMETER;
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, platform::rightsFor(SecurityInformation, false), &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::SecurityParts parts;
    rc = platform::storedParts(key.id, &parts);
    if (rc != ERROR_SUCCESS)
        return rc;
    const std::string descriptor = platform::composeSecurityDescriptor(parts, SecurityInformation);
    const auto size = static_cast<DWORD>(descriptor.size());
    if (pSecurityDescriptor == nullptr || *lpcbSecurityDescriptor < size) {
        *lpcbSecurityDescriptor = size;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(pSecurityDescriptor, descriptor.data(), descriptor.size());
    *lpcbSecurityDescriptor = size;
    return ERROR_SUCCESS;
}
