// TeskBridge registered by regsvr32 and created by ProgID and class id: the manager
// through the core service with the cookie handshake, each way the lookup fails (as a
// failure the caller can tell, with the trace lines), and the cookie's short life.

#include "TeskBridge/IGGotTesk.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxOnBoxHandshake.h"
#include "TeskBridge/TeskLookup.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/DispatchTable.h"
#include "platform/ole/Guid.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/KxQmMgr.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/VtableSlot.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"
#include "platform/text/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Each test gets its own temporary machine with the bridge, the core service and the Tesk manager
// registered. Trace output of this process goes to m_traces for as long as the test runs.
class GGotTeskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        for (const char* library : {"TeskBridge.so", "KxQmMgr.so", "KxTeskManager.so"})
            ASSERT_TRUE(olvane::registerProgramLibrary(library)) << library;
        olvane::writeSmallStore();
        // The sink captures this, so TearDown has to put the previous one back before the fixture
        // is destroyed.
        m_previousSink = platform::setTraceSink(
            [this](const std::u16string& text) { m_traces.push_back(platform::utf16ToUtf8(text)); });
    }
    void TearDown() override
    {
        platform::setTraceSink(m_previousSink);
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // Each call makes a new object through the versioned ProgID, so that way of creation is
    // checked in passing by the tests that use it.
    CKxComPtr<IGGotTesk> bridge()
    {
        CKxComPtr<IGGotTesk> bridge;
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(u"TeskBridge.GGotTesk.1", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_GGotTesk);
        EXPECT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IGGotTesk, reinterpret_cast<void**>(&bridge)),
            S_OK);
        return CKxComPtr<IGGotTesk>(static_cast<IGGotTesk*>(bridge));
    }

    // LookupTeskManager in this process, its traces collected afresh; the manager is released.
    HRESULT lookUp()
    {
        m_traces.clear();
        // A pointer that is neither null nor valid: if a failing lookup did not set it to null,
        // the check below would notice.
        IKxTeskManager* manager = reinterpret_cast<IKxTeskManager*>(0x1);
        const HRESULT hr = LookupTeskManager(&manager);
        EXPECT_EQ(manager != nullptr, SUCCEEDED(hr));
        if (manager != nullptr)
            manager->Release();
        return hr;
    }

    // The messages of the traces, without their file and line.
    std::vector<std::string> traceMessages() const
    {
        // Joins the text before the source name to what follows the last comma. "Validating
        // KxQmMgr, TeskBridge/GGotTesk, ..., 8007000d" becomes "Validating KxQmMgr 8007000d", so
        // the expected texts do not change when lines move in the source.
        std::vector<std::string> messages;
        for (const std::string& trace : m_traces)
            messages.push_back(trace.substr(0, trace.find(", TeskBridge/GGotTesk, ")) + " " +
                               trace.substr(trace.rfind(", ") + 2));
        return messages;
    }

    platform::TempMachineFolder m_machine;
    platform::TraceSink m_previousSink;
    std::vector<std::string> m_traces;
};

// The seven slots of IUnknown and IDispatch come first, so Get must be at 7 and get_TeskMgr at 8
// for clients that call by slot.
TEST(GGotTeskSlotsTest, GetAndTeskMgrSitAtSlotsSevenAndEight)
{
    EXPECT_EQ(vtableSlot(&IGGotTesk::Get), 7u);
    EXPECT_EQ(vtableSlot(&IGGotTesk::get_TeskMgr), 8u);
}

// Covers the bridge's own keys and also, at the end, the server path of the core service, through
// which the lookup reaches the manager.
TEST_F(GGotTeskTest, RegsvrWritesTheClassKeys)
{
    const std::string classKey = "CLSID\\" + platform::guidToString(CLSID_GGotTesk);
    EXPECT_EQ(olvane::classesRootText(classKey), "GGotTesk Class");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\InprocServer32"),
              std::string(VELKAR_PROGRAM_DIR) + "/TeskBridge.so");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\ProgID"), "TeskBridge.GGotTesk.1");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\VersionIndependentProgID"), "TeskBridge.GGotTesk");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\TypeLib"), "{B4E70513-7ED1-400D-A154-771B28A06987}");
    EXPECT_TRUE(olvane::classesRootHas(classKey + "\\Programmable"));
    EXPECT_EQ(olvane::classesRootText("TeskBridge.GGotTesk\\CurVer"), "TeskBridge.GGotTesk.1");
    EXPECT_EQ(olvane::classesRootText("TeskBridge.GGotTesk.1"), "GGotTesk Class");
    EXPECT_EQ(olvane::classesRootText("CLSID\\" + platform::guidToString(CLSID_KxQmMgr) + "\\LocalServer32"),
              std::string(VELKAR_PROGRAM_DIR) + "/KxQmMgr.so");
}

// The object found must be usable and not merely non-null: it opens a session and logs on. A
// lookup that succeeds leaves no trace.
TEST_F(GGotTeskTest, TeskMgrIsTheManagerOfTheCoreServiceReadyToLogOn)
{
    CKxComPtr<IDispatch> found;
    ASSERT_EQ(bridge()->get_TeskMgr(&found), S_OK);
    ASSERT_NE(static_cast<IDispatch*>(found), nullptr);
    CKxComPtr<IKxTeskManager> manager;
    ASSERT_EQ(found->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(&manager)), S_OK);
    CKxComPtr<IKxTeskSession> session;
    ASSERT_EQ(manager->CreateTeskSession(&session), S_OK);
    EXPECT_EQ(session->Logon(), S_OK);
    EXPECT_EQ(lookUp(), S_OK);
    EXPECT_TRUE(m_traces.empty());
    // A null result pointer is E_INVALIDARG from the lookup function but E_POINTER from the
    // bridge's Get, which tests it before the lookup.
    EXPECT_EQ(LookupTeskManager(nullptr), E_INVALIDARG);

    // The same by class id, and through Get.
    CKxComPtr<IGGotTesk> byClassId;
    ASSERT_EQ(CoCreateInstance(CLSID_GGotTesk, nullptr, CLSCTX_INPROC_SERVER, IID_IGGotTesk,
                               reinterpret_cast<void**>(&byClassId)),
              S_OK);
    CKxComPtr<IDispatch> again;
    EXPECT_EQ(byClassId->Get(&again), S_OK);
    EXPECT_NE(static_cast<IDispatch*>(again), nullptr);
    EXPECT_EQ(byClassId->Get(nullptr), E_POINTER);
}

// One way for the lookup to go: the switch that causes it, the result the caller sees and the
// traces in the order they are written.
struct LookupCase
{
    const char* name;
    const char* switchName; // of the core service
    DWORD value;
    HRESULT result;
    std::vector<std::string> traces;
    const char* alsoSwitch = nullptr; // a second switch set to E_FAIL
};
LookupCase lookupCase(const char* name, const char* switchName, DWORD value, HRESULT result,
                      std::vector<std::string> traces, const char* alsoSwitch = nullptr)
{
    return {name, switchName, value, result, std::move(traces), alsoSwitch};
}

// Runs each case twice, through the registered bridge for the result the client gets and then in
// this process, where the traces can be collected.
TEST_F(GGotTeskTest, AFailedLookupIsAFailureWithItsTrace)
{
    // E_FAIL from the find call is not final. If the manager is in the result all the same, the
    // lookup returns S_OK and only the trace tells of the partial failure; with an empty result it
    // ends in E_INVALIDARG. Another code, such as 8007000e, is returned as it is. The last two
    // cases find a result they cannot use after a find without failure, so they leave no trace.
    const LookupCase kCases[] = {
        lookupCase("core service stopped", "CorventState", 4, E_FAIL, {"Corvent is not running 00000000"}),
        lookupCase("state unreadable", "StateFails", 0x8007041D, E_FAIL, {"Corvent is not running 8007041d"}),
        lookupCase("cookie refused", "RefuseCookie", 1, E_ACCESSDENIED,
                   {"FindQmComponentsEx 80070005", "ACCESS DENIED connecting to KxQmMgr 80070005"}),
        lookupCase("partial failure with the manager", "FindFails", 0x80004005, S_OK, {"FindQmComponentsEx 80004005"}),
        lookupCase("a failure other than E_FAIL", "FindFails", 0x8007000E, E_OUTOFMEMORY,
                   {"FindQmComponentsEx 8007000e"}),
        lookupCase("partial failure with an empty result", "FindLeavesEmpty", 1, E_INVALIDARG,
                   {"FindQmComponentsEx 80004005"}, "FindFails"),
        lookupCase("a null element", "ResultNullElement", 1, E_INVALIDARG, {}),
        lookupCase("no manager in the result", "ResultNotAManager", 1, E_NOINTERFACE, {}),
    };
    for (const LookupCase& c : kCases) {
        SCOPED_TRACE(c.name);
        m_traces.clear();
        ASSERT_TRUE(olvane::setSwitchValue(kKxQmMgrSwitchesKey, c.switchName, c.value));
        if (c.alsoSwitch != nullptr) {
            ASSERT_TRUE(olvane::setSwitchValue(kKxQmMgrSwitchesKey, c.alsoSwitch, 0x80004005));
        }
        // Again not null at the start, so a failure has to clear it. It must be null exactly when
        // the result is a failure.
        IDispatch* found = reinterpret_cast<IDispatch*>(0x1);
        EXPECT_EQ(bridge()->get_TeskMgr(&found), c.result);
        EXPECT_EQ(found != nullptr, SUCCEEDED(c.result));
        if (found != nullptr)
            found->Release();
        // The trace, from the lookup run in this process.
        EXPECT_EQ(lookUp(), c.result);
        EXPECT_EQ(traceMessages(), c.traces);
        // Both switches are cleared, or the next case would inherit this failure.
        olvane::clearSwitchValue(kKxQmMgrSwitchesKey, c.switchName);
        if (c.alsoSwitch != nullptr) {
            olvane::clearSwitchValue(kKxQmMgrSwitchesKey, c.alsoSwitch);
        }
    }
}

// Two failures that come before any search for the manager: the core service cannot be created, or
// the stored handshake value cannot be used.
TEST_F(GGotTeskTest, WithoutTheCoreServiceOrAUsableHandshakeThereIsNoLookup)
{
    // The true argument takes the registration away, so creating the service gives
    // REGDB_E_CLASSNOTREG, which is the 80040154 in the trace.
    ASSERT_TRUE(olvane::registerProgramLibrary("KxQmMgr.so", true));
    IDispatch* found = nullptr;
    EXPECT_EQ(bridge()->get_TeskMgr(&found), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(lookUp(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(traceMessages(), std::vector<std::string>{"Error creating the Gateway 80040154"});

    // Registered again, so that the second half fails for the handshake alone.
    ASSERT_TRUE(olvane::registerProgramLibrary("KxQmMgr.so"));
    m_traces.clear();
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKxOnBoxHandshakeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // Four bytes are too short for a handshake value. The lookup reports this as
    // ERROR_INVALID_DATA, Win32 error 13, hence the 8007000d in the trace.
    const BYTE shortValue[4] = {1, 2, 3, 4};
    RegSetValueExA(key, kKxOnBoxHandshakeValue, 0, REG_BINARY, shortValue, sizeof shortValue);
    RegCloseKey(key);
    EXPECT_EQ(bridge()->get_TeskMgr(&found), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(lookUp(), HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    EXPECT_EQ(traceMessages(), std::vector<std::string>{"Validating KxQmMgr 8007000d"});
}

// After each lookup the service's key holds the name of the cookie last used. From it the test
// works out the shared memory file and checks that it is gone.
TEST_F(GGotTeskTest, EachLookupHasItsOwnCookieThatIsGoneAfterwards)
{
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        CKxComPtr<IDispatch> found;
        ASSERT_EQ(bridge()->get_TeskMgr(&found), S_OK);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKxQmMgrKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        char name[128] = {};
        // One byte less than the zeroed buffer, so the name is terminated even if the stored value
        // is not.
        DWORD size = sizeof name - 1;
        ASSERT_EQ(RegQueryValueExA(key, "LastCookieName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        names.push_back(name);
        std::string section = "/dev/shm/" + names.back();
        // The name has a backslash where the file name has a dot: "A\B" is looked for as
        // /dev/shm/A.B.
        section[section.find('\\')] = '.';
        struct stat st
        {
        };
        // stat has to fail; success would mean that the section outlived the lookup.
        EXPECT_NE(stat(section.c_str(), &st), 0) << section << " is left behind";
    }
    // Two lookups in a row must not share a name.
    EXPECT_NE(names[0], names[1]);
    EXPECT_EQ(names[0].size(), 45u);
}

// The property as a script reads it, first with success and then with the core service not
// running.
TEST_F(GGotTeskTest, ByNameTeskMgrGivesTheManagerOrRaisesTheFailure)
{
    CKxComPtr<IGGotTesk> object = bridge();
    // In lower case, since names are matched without regard to case.
    OLECHAR* name = const_cast<OLECHAR*>(u"teskmgr");
    DISPID id = 0;
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_GGotTeskTeskMgr);
    DISPPARAMS none;
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info;
    ASSERT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    // Releases the manager that the VARIANT owns and leaves it empty for the second call.
    VariantClear(&result);

    // State 0 counts as not running, as state 4 does in the table of failures above.
    ASSERT_TRUE(olvane::setSwitchValue(kKxQmMgrSwitchesKey, "CorventState", 0));
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_FAIL);
    // The caller owns these strings after the call and has to free them.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

} // namespace
