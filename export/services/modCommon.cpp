/*
 * Offers start-up and step helpers that answer with a plain value. Process control goes to the
 * platform layer, and an exception there comes back as false. The account check reads the user
 * name and the service's account, logs both and leaves the decision to bAccountNameMatchesUser,
 * which works on nothing but its two arguments.
 */
#include "export/services/modCommon.h"

#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "export/services/RegistryAPI.h"
#include "platform/process/Process.h"

namespace {

const char* const kCoreServiceKey = "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr";

} // namespace

bool SetOwnProcessPriority(int32_t lPriorityClass)
{
    try {
        return platform::setPriorityClass(platform::currentProcessId(), static_cast<DWORD>(lPriorityClass));
    } catch (...) {
        return false;
    }
}

bool WaitForProcessExit(int32_t lProcessId, int32_t lTimeoutMs)
{
    try {
        // -1 has every bit set: the platform's INFINITE.
        return platform::waitForProcess(static_cast<DWORD>(lProcessId), static_cast<DWORD>(lTimeoutMs)) ==
               WAIT_OBJECT_0;
    } catch (...) {
        return false;
    }
}

std::string CleanCliLine(std::string& strLine, bool bReturnRest, bool bRemoveQuotes)
{
    std::string result;
    try {
        // Writes through the reference, so the caller's line is trimmed too, whatever is returned.
        strLine = vb::Trim(strLine);
        for (size_t i = 0; i < strLine.size(); ++i) {
            const char c = strLine[i];
            if (c == '\t' || c == '\n' || c == '\r')
                continue;
            if (c == '"' && bRemoveQuotes)
                continue;
            // Just the leading characters have been dropped by now: with both flags set, the line
            // "a" b gives a" b, its second quote kept.
            if (bReturnRest)
                return strLine.substr(i);
            result += c;
        }
    } catch (...) {
        // Nothing here fails but memory; what was cleaned so far is the answer.
    }
    return result;
}

bool bAccountNameMatchesUser(const std::string& strUserName, const std::string& strAccountName)
{
    // A user name as long as the account name never matches, not even an equal one, and
    // an empty user name matches every account: both are the check's known behaviour.
    if (strUserName.size() >= strAccountName.size())
        return false;
    // With the user "svc", the accounts "svc@corp" (beginning) and ".\svc" (end) both match; the
    // account "svc" was refused above because 3 >= 3.
    return vb::StartsWithNoCase(strAccountName, strUserName) || vb::EndsWithNoCase(strAccountName, strUserName);
}

bool bIsLoggedInAccountKxQmMgrServiceAccount(std::string& strAccountDetails)
{
    // Each guarded statement fails on its own: the box appears and the next statement still runs,
    // with the variables below keeping their empty or false start.
    StatementGuard guard([](const VbError& e) {
        prompt::MsgBox("Error in bIsLoggedInAccountKxQmMgrServiceAccount in modCommon:" + e.description);
    });
    bool result = false;
    std::string strUserName;
    std::string strAccountName;

    strAccountDetails.clear();
    guard([&] { strUserName = vb::Trim(objWorkStationInfo().UserName()); });
    guard([&] { LogLine("    Local user=" + strUserName); });
    // The empty default stands for a missing value, and the match refuses an empty account name.
    guard([&] {
        strAccountName =
            GetRegistryValue(HKEY_LOCAL_MACHINE, kCoreServiceKey, "ObjectName", kRegistryText, std::string()).toText();
    });
    guard([&] { LogLine("    KxQmMgr account=" + strAccountName); });
    strAccountDetails = "Local user=[" + strUserName + "], KxQmMgr service account=[" + strAccountName + "]";
    guard([&] { result = bAccountNameMatchesUser(strUserName, strAccountName); });
    return result;
}
