#pragma once
// The service control manager's status queries, as far as the common library's check of
// a machine's remote registry service asks them: open the manager, open a service,
// query its status, close. Every call returns a Windows status (ERROR_SUCCESS or an
// ERROR_ code) instead of setting a last error.
//
// Only this computer has a service manager: another machine gives ERROR_BAD_NETPATH. Its
// services are described in the machine folder's registry, under
// HKLM\SYSTEM\CurrentControlSet\Services\<name>: a service exists when its key holds the
// value "Type" (as every service key does), and its state is the DWORD "CurrentState"
// that the platform keeps beside it (SERVICE_STOPPED when there is none). Nothing is
// started or stopped here.

#include "platform/kernel/WinTypes.h"

namespace platform {

constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_STATUS = 0x4;
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;

constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr LONG ERROR_DATABASE_DOES_NOT_EXIST = 1065;

struct SERVICE_STATUS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct ServiceHandle;
using SC_HANDLE = ServiceHandle*;

// machine null or this computer (NetApi.h isThisComputer); database null or
// "ServicesActive" (else ERROR_DATABASE_DOES_NOT_EXIST). *manager is null on failure.
LONG OpenSCManagerW(const WCHAR* machine, const WCHAR* database, DWORD access, SC_HANDLE* manager);
// ERROR_SERVICE_DOES_NOT_EXIST for a service that is not described; ERROR_INVALID_NAME
// for an empty name or one holding "\"; ERROR_INVALID_HANDLE for a handle that is not a
// manager. *service is null on failure.
LONG OpenServiceW(SC_HANDLE manager, const WCHAR* name, DWORD access, SC_HANDLE* service);
// The service's type and current state, the other fields 0. ERROR_INVALID_HANDLE for a
// handle that is not a service.
LONG QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
// Frees a manager or service handle; ERROR_INVALID_HANDLE for null.
LONG CloseServiceHandle(SC_HANDLE handle);

} // namespace platform
