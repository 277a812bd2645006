// The server library SecMsgServer.so: its class table, its four entry points, and its
// registration. DllRegisterServer writes, below HKEY_CLASSES_ROOT:
//
//   MigrateSecureMsg.MigrateSecureMsg.1   "MigrateSecureMsg Class"; CLSID {clsid}
//   MigrateSecureMsg.MigrateSecureMsg     "MigrateSecureMsg Class"; CurVer (no CLSID)
//   CLSID\{clsid}                         replaced whole: "MigrateSecureMsg Class"; ProgID,
//                                         VersionIndependentProgID, Programmable (empty),
//                                         InprocServer32 (the library's path,
//                                         ThreadingModel "Free"); no TypeLib value
//   AppID\{appid}                         "SecMsgServer"; AppID\SecMsgServer.so: AppID {appid}
//   TypeLib\{libid}\1.0 and Interface\{iid}: the type library and IMigrateSecureMsg for the
//                                         automation marshaller and late-bound callers
//
// DllUnregisterServer removes these keys again (the key CLSID itself stays).

#include "SecMsgServer/MigrateSecureMsg.h"

#include "Common/Src/KxAssert.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComRegistration.h"
#include "platform/ole/Guid.h"
#include "platform/registry/Registry.h"

#include <string>
#include <vector>

namespace {

// The server's copy of the common library makes no assertion reports.
[[maybe_unused]] const bool kLoaded = [] {
    KxSetAssertReportForm(KxAssertReportForm::None);
    return true;
}();

const char kDescription[] = "MigrateSecureMsg Class";
const char kLibraryName[] = "SecMsgServer.so";
// The standard automation marshaller.
const char kAutomationProxy[] = "{00020424-0000-0000-C000-000000000046}";

const platform::ComClassInfo kClasses[] = {
    {CLSID_MigrateSecureMsg, kMigrateSecureMsgProgId, kMigrateSecureMsgVersionIndependentProgId, kDescription, nullptr,
     &platform::createComObject<CMigrateSecureMsg>},
};

struct RegistryText
{
    std::string path, name, text;
};

std::string classKey()
{
    return "CLSID\\" + platform::guidToString(CLSID_MigrateSecureMsg);
}

std::string typeLibKey()
{
    return "TypeLib\\" + platform::guidToString(LIBID_SecMsgServerLib);
}

std::string interfaceKey()
{
    return "Interface\\" + platform::guidToString(IID_IMigrateSecureMsg);
}

std::string appIdKey()
{
    return "AppID\\" + platform::guidToString(APPID_SecMsgServer);
}

std::vector<RegistryText> registryScript(const std::string& path)
{
    const std::string clsid = platform::guidToString(CLSID_MigrateSecureMsg);
    const std::string libid = platform::guidToString(LIBID_SecMsgServerLib);
    const std::string progId = kMigrateSecureMsgProgId;
    const std::string versionIndependent = kMigrateSecureMsgVersionIndependentProgId;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    return {
        {progId, "", kDescription},
        {progId + "\\CLSID", "", clsid},
        {versionIndependent, "", kDescription},
        {versionIndependent + "\\CurVer", "", progId},
        {classKey(), "", kDescription},
        {classKey() + "\\ProgID", "", progId},
        {classKey() + "\\VersionIndependentProgID", "", versionIndependent},
        {classKey() + "\\InprocServer32", "", path},
        {classKey() + "\\InprocServer32", "ThreadingModel", "Free"},
        {appIdKey(), "", "SecMsgServer"},
        {std::string("AppID\\") + kLibraryName, "AppID", platform::guidToString(APPID_SecMsgServer)},
        {typeLibKey() + "\\1.0", "", "SecMsgServer 1.0 Type Library"},
        {typeLibKey() + "\\1.0\\0\\linux64", "", path},
        {typeLibKey() + "\\1.0\\FLAGS", "", "0"},
        {typeLibKey() + "\\1.0\\HELPDIR", "", folder},
        {interfaceKey(), "", "IMigrateSecureMsg"},
        {interfaceKey() + "\\ProxyStubClsid32", "", kAutomationProxy},
        {interfaceKey() + "\\TypeLib", "", libid},
        {interfaceKey() + "\\TypeLib", "Version", "1.0"},
    };
}

// The empty key Programmable: made by creating its default value's key without a value.
bool makeEmptyKey(const std::string& path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

VELKAR_COM_CLASS_OBJECTS(kClasses)

extern "C" VELKAR_COM_API HRESULT DllRegisterServer()
{
    const std::string path = platform::modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty() || path[0] != '/')
        return SELFREG_E_CLASS;
    if (platform::deleteRegistryTree(HKEY_CLASSES_ROOT, classKey()) != ERROR_SUCCESS ||
        !makeEmptyKey(classKey() + "\\Programmable"))
        return SELFREG_E_CLASS;
    for (const RegistryText& entry : registryScript(path))
        if (platform::setComRegistryText(entry.path, entry.name, entry.text) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
    return S_OK;
}

extern "C" VELKAR_COM_API HRESULT DllUnregisterServer()
{
    const std::string keys[] = {kMigrateSecureMsgProgId,
                                kMigrateSecureMsgVersionIndependentProgId,
                                classKey(),
                                appIdKey(),
                                std::string("AppID\\") + kLibraryName,
                                typeLibKey(),
                                interfaceKey()};
    HRESULT hr = S_OK;
    for (const std::string& key : keys)
        if (platform::deleteRegistryTree(HKEY_CLASSES_ROOT, key) != ERROR_SUCCESS)
            hr = SELFREG_E_CLASS;
    return hr;
}
