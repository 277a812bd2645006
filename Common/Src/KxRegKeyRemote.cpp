// CKxRegKey's connection to the registry of a machine, and the check of that machine's
// remote registry service whose outcome goes to the event log.

#include "Common/Src/KxEventLog.h"
#include "Common/Src/KxRegKey.h"
#include "platform/process/ServiceControl.h"

namespace {

constexpr const OLECHAR* kServerSource = u"ZorvaOlvane_KxQm";
constexpr const OLECHAR* kRemoteRegistryService = u"RemoteRegistry";
constexpr const OLECHAR* kDefaultPath = u"Software\\Tavrel";
constexpr DWORD kEventCheckFailed = 103;
constexpr DWORD kEventServiceNotRunning = 104;
constexpr WORD kErrorType = 1;

// Turns a positive Windows status into a failing HRESULT: 53 (0x35) becomes 0x80070035. Zero stays
// zero, and a negative value is taken to be an HRESULT already.
HRESULT codeOf(LONG error)
{
    return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(error) & 0xFFFFu)) : error;
}

} // namespace

LONG CKxRegKey::ConnectRemote(const OLECHAR* pszMachine, HKEY hPredefined, CKxRegKey** ppKey)
{
    if (ppKey == nullptr)
        return ERROR_INVALID_PARAMETER;
    HKEY hRemote = nullptr;
    const LONG status = RegConnectRegistryW(pszMachine, hPredefined, &hRemote);
    if (status != ERROR_SUCCESS) {
        // The check only reports to the event log; the caller still gets the status of the failed
        // connection.
        CheckRemoteRegistryService(pszMachine);
        return status;
    }
    // From here the object belongs to the caller. *ppKey is written only on this path, so after a
    // failure it keeps what it held.
    auto* pKey = new CKxRegKey(hRemote, kDefaultPath, FALSE);
    pKey->SetRoot(hRemote, TRUE); // the path is opened or created; its outcome is not needed here
    pKey->m_bRemote = 1;
    *ppKey = pKey;
    return ERROR_SUCCESS;
}

void CKxRegKey::CheckRemoteRegistryService(const OLECHAR* pszMachine)
{
    using namespace platform;
    // Filled by the first step that fails. When all steps succeed but the service is not running,
    // it stays empty, and event 104 carries an empty message.
    CKxString strMessage;
    bool bRunning = false;
    SC_HANDLE hManager = nullptr;
    SC_HANDLE hService = nullptr;
    LONG error = OpenSCManagerW(pszMachine, nullptr, SC_MANAGER_ALL_ACCESS, &hManager);
    HRESULT hr = codeOf(error);
    if (error != ERROR_SUCCESS) {
        strMessage.Format(u"OpenSCManager failed 0x%8.8x", hr);
    } else if ((error = OpenServiceW(hManager, kRemoteRegistryService, SERVICE_QUERY_STATUS, &hService)) !=
               ERROR_SUCCESS) {
        hr = codeOf(error);
        strMessage.Format(u"OpenService of %s failed 0x%8.8x", kRemoteRegistryService, hr);
    } else {
        SERVICE_STATUS status = {};
        error = QueryServiceStatus(hService, &status);
        hr = codeOf(error);
        if (error != ERROR_SUCCESS)
            strMessage.Format(u"QueryServiceStatus of %s failed 0x%8.8x", kRemoteRegistryService, hr);
        else
            bRunning = status.dwCurrentState == SERVICE_RUNNING;
    }
    // Each handle is still null if its step was not reached or failed, so just the ones opened are
    // closed, the service before its manager.
    if (hService != nullptr)
        CloseServiceHandle(hService);
    if (hManager != nullptr)
        CloseServiceHandle(hManager);
    // A non-negative hr means that all three steps succeeded, so bRunning holds a state that was
    // really read.
    if (hr >= 0 && bRunning)
        return;
    // The event's own status is not used: there is no one left to tell.
    const CKxString strMachine(pszMachine != nullptr ? pszMachine : u"");
    // The array only points into strMachine and strMessage, so both must live until Report
    // returns. A null machine name has become an empty text.
    const OLECHAR* strings[] = {strMachine.GetText(), strMessage.GetText()};
    CKxEventLog log(kServerSource);
    // The sign of hr picks the event: 103 if a step failed, 104 if the service was reached but is
    // not running.
    log.Report(kErrorType, 0, hr < 0 ? kEventCheckFailed : kEventServiceNotRunning, nullptr, 2, 0, strings, nullptr);
}
