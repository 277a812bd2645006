/*
 * Answers service queries from the registry: a service exists when its key has a Type value, and
 * its state is whatever CurrentState holds there. A caller opens a manager handle, opens a service
 * through it by name, queries that handle and closes both. Handles keep no registry key open, so
 * each status query reads the registry afresh. Results are returned as error codes, with the
 * handle or status passed out through a pointer.
 */
#include "platform/process/ServiceControl.h"

#include "platform/registry/NetApi.h"
#include "platform/registry/Registry.h"

#include <string>

namespace platform {

struct ServiceHandle
{
    // Tells the two kinds of handle apart: OpenServiceW accepts only a manager, QueryServiceStatus
    // only a service.
    bool manager = false;
    std::u16string key; // a service's registry key below HKEY_LOCAL_MACHINE
};

namespace {

constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";

// The DWORD value of the key, or fallback when it is missing.
LONG readDword(HKEY key, const char16_t* name, DWORD fallback, DWORD* value)
{
    DWORD size = sizeof(DWORD);
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    // Only a missing value gets the fallback, so a key without CurrentState reads as
    // SERVICE_STOPPED; other errors go back to the caller.
    if (rc == ERROR_FILE_NOT_FOUND)
        *value = fallback;
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

} // namespace

LONG OpenSCManagerW(const WCHAR* machine, const WCHAR* database, DWORD, SC_HANDLE* manager)
{
    if (manager == nullptr)
        return ERROR_INVALID_PARAMETER;
    *manager = nullptr;
    if (machine != nullptr && !isThisComputer(machine))
        return ERROR_BAD_NETPATH;
    if (database != nullptr && std::u16string(database) != u"ServicesActive")
        return ERROR_DATABASE_DOES_NOT_EXIST;
    *manager = new ServiceHandle{true, {}};
    return ERROR_SUCCESS;
}

LONG OpenServiceW(SC_HANDLE manager, const WCHAR* name, DWORD, SC_HANDLE* service)
{
    if (service == nullptr)
        return ERROR_INVALID_PARAMETER;
    *service = nullptr;
    if (manager == nullptr || !manager->manager)
        return ERROR_INVALID_HANDLE;
    const std::u16string serviceName = name != nullptr ? name : u"";
    // A backslash would lead to a key deeper down: "A\B" would open B below A.
    if (serviceName.empty() || serviceName.find(u'\\') != std::u16string::npos)
        return ERROR_INVALID_NAME;
    const std::u16string path = kServicesKey + serviceName;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) {
        // Without buffers this only tests that the value is there; its absence is reported like a
        // missing key.
        rc = RegQueryValueExW(key, u"Type", nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(key);
    }
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SERVICE_DOES_NOT_EXIST;
    if (rc != ERROR_SUCCESS)
        return rc;
    *service = new ServiceHandle{false, path};
    return ERROR_SUCCESS;
}

LONG QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status)
{
    if (service == nullptr || service->manager)
        return ERROR_INVALID_HANDLE;
    if (status == nullptr)
        return ERROR_INVALID_PARAMETER;
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, service->key.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SERVICE_DOES_NOT_EXIST; // removed since it was opened
    if (rc != ERROR_SUCCESS)
        return rc;
    // Filled apart from the caller's struct, so a failed read leaves *status untouched; members
    // not read stay zero.
    SERVICE_STATUS answer = {};
    rc = readDword(key, u"Type", SERVICE_WIN32_OWN_PROCESS, &answer.dwServiceType);
    if (rc == ERROR_SUCCESS)
        rc = readDword(key, u"CurrentState", SERVICE_STOPPED, &answer.dwCurrentState);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS)
        *status = answer;
    return rc;
}

LONG CloseServiceHandle(SC_HANDLE handle)
{
    if (handle == nullptr)
        return ERROR_INVALID_HANDLE;
    // A service handle holds its own path, so it outlives the closing of its manager.
    delete handle;
    return ERROR_SUCCESS;
}

} // namespace platform
