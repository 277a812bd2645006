// The core-service manager as TeskBridge meets it: created as a local server only, its
// state, and the component lookup behind the cookie check.

#include "platform/olvane/KxQmMgr.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxObcj.h"
#include "Common/Src/KxOnBoxHandshake.h"
#include "platform/com/ComRuntime.h"
#include "platform/ole/SafeArray.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs each test against a manager created through COM, with its libraries registered anew and a
// names array that asks for "Tesk" alone. A test calls find() with 16 cookie bytes, which leaves
// its answer in m_result, and then foundManager() to look at element 0. A refused call does not
// touch m_result, so a test that calls find() again clears it first where it checks for an empty
// result.
class KxQmMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_TRUE(olvane::registerProgramLibrary("KxQmMgr.so"));
        // The lookup creates its "Tesk" component from this library; without it element 0 would be
        // null.
        ASSERT_TRUE(olvane::registerProgramLibrary("KxTeskManager.so"));
        ASSERT_EQ(CoCreateInstance(CLSID_KxQmMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IKxQmMgr,
                                   reinterpret_cast<void**>(&m_manager)),
                  S_OK);
        VariantInit(&m_names);
        m_names.vt = VT_ARRAY | VT_BSTR;
        m_names.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
        LONG index = 0;
        BSTR tesk = SysAllocString(u"Tesk");
        // The array stores its own copy of the string, so the local one is freed.
        SafeArrayPutElement(m_names.parray, &index, tesk);
        SysFreeString(tesk);
        VariantInit(&m_result);
    }
    void TearDown() override
    {
        VariantClear(&m_names);
        VariantClear(&m_result);
        // Released by hand because the member's destructor runs only after TearDown, when COM is
        // already uninitialized. The result is cleared before that for the same reason, as it may
        // hold a Tesk manager.
        m_manager.Release();
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // FindQmComponentsEx with a jar holding cookie.
    HRESULT find(const BYTE* cookie)
    {
        // The jar has to live across the call, since the manager opens it by name while the call
        // runs.
        CKxOnBoxCookieJar jar;
        EXPECT_EQ(jar.Create(), S_OK);
        EXPECT_EQ(jar.Write(cookie, 16), S_OK);
        VARIANT name;
        VariantInit(&name);
        jar.GetName(&name);
        VARIANT reserved;
        VariantInit(&reserved);
        const HRESULT hr = m_manager->FindQmComponentsEx(&name, &reserved, &m_names, &m_result);
        VariantClear(&name);
        return hr;
    }

    // Whether element 0 of the result is a data-object manager.
    bool foundManager()
    {
        if (m_result.vt != (VT_ARRAY | VT_UNKNOWN))
            return false;
        LONG index = 0;
        IUnknown* element = nullptr;
        if (FAILED(SafeArrayGetElement(m_result.parray, &index, &element)) || element == nullptr)
            return false;
        IKxTeskManager* manager = nullptr;
        // Asking for the interface tells a real manager from the object that "ResultNotAManager"
        // supplies, which is not null either.
        const bool found = SUCCEEDED(element->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(&manager)));
        if (manager != nullptr)
            manager->Release();
        element->Release();
        return found;
    }

    // Constructed before SetUp and destroyed after TearDown, so the registrations and all COM
    // calls fall within its lifetime.
    platform::TempMachineFolder m_machine;
    CKxComPtr<IKxQmMgr> m_manager;
    VARIANT m_names;
    VARIANT m_result;
};

TEST_F(KxQmMgrTest, ItIsALocalServerAndReportsTheCoreServiceState)
{
    IUnknown* inProcess = nullptr;
    // The class is registered as a local server only, so a request for an in-process server does
    // not find it.
    EXPECT_EQ(CoCreateInstance(CLSID_KxQmMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inProcess)),
              REGDB_E_CLASSNOTREG);
    LONG state = 0;
    EXPECT_EQ(m_manager->GetCorventState(&state), S_OK);
    EXPECT_EQ(state, KX_CORVENT_RUNNING);
    // The object from SetUp is used again: it answers 32 before the switch is set and 4 after it.
    ASSERT_TRUE(olvane::setSwitchValue(kKxQmMgrSwitchesKey, "CorventState", 4));
    EXPECT_EQ(m_manager->GetCorventState(&state), S_OK);
    EXPECT_EQ(state, 4);
    // "CorventState" is still 4 here; the failure is looked at first and wins.
    ASSERT_TRUE(olvane::setSwitchValue(kKxQmMgrSwitchesKey, "StateFails", 0x80070015));
    EXPECT_EQ(m_manager->GetCorventState(&state), static_cast<HRESULT>(0x80070015));
}

TEST_F(KxQmMgrTest, TheRightCookieGetsTheManagerAndAnyOtherIsRefused)
{
    EXPECT_EQ(find(kKxDefaultOnBoxHandshake), S_OK);
    EXPECT_TRUE(foundManager());
    VariantClear(&m_result);

    BYTE wrong[16];
    std::memcpy(wrong, kKxDefaultOnBoxHandshake, 16);
    // Only the top bit of the last byte changes, so a comparison that stopped short of all 16
    // bytes would let this cookie through.
    wrong[15] ^= 0x80;
    EXPECT_EQ(find(wrong), E_ACCESSDENIED);
    // Holds because the result of the first lookup was cleared above and a refusal writes nothing.
    EXPECT_EQ(m_result.vt, VT_EMPTY);

    // The setting changes what both sides use.
    const BYTE setting[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKxOnBoxHandshakeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExA(key, kKxOnBoxHandshakeValue, 0, REG_BINARY, setting, 16);
    RegCloseKey(key);
    // The manager reads the handshake again for each lookup, so the bytes accepted at the start of
    // the test are now refused by the same object.
    EXPECT_EQ(find(kKxDefaultOnBoxHandshake), E_ACCESSDENIED);
    EXPECT_EQ(find(setting), S_OK);
}

TEST_F(KxQmMgrTest, ACookieThatIsNotThereOrArgumentsOfOtherTypesAreRefused)
{
    VARIANT reserved;
    VariantInit(&reserved);
    VARIANT name;
    name.vt = VT_BSTR;
    // A well-formed name for which no jar was created: opening fails, and the caller sees
    // E_ACCESSDENIED, not an error about a missing object.
    name.bstrVal = SysAllocString(u"Global\\{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(m_manager->FindQmComponentsEx(&name, &reserved, &m_names, &m_result), E_ACCESSDENIED);
    VARIANT number;
    number.vt = VT_I4;
    number.lVal = 1;
    EXPECT_EQ(m_manager->FindQmComponentsEx(&number, &reserved, &m_names, &m_result), E_INVALIDARG);
    // The cookie name is still the one refused above, yet the answer is E_INVALIDARG: argument
    // types are checked before the cookie.
    EXPECT_EQ(m_manager->FindQmComponentsEx(&name, &reserved, &number, &m_result), E_INVALIDARG);
    VariantClear(&name);
}

TEST_F(KxQmMgrTest, TheResultSwitchesShapeWhatComesBack)
{
    struct Case
    {
        const char* name;
        const char* switchName;
        DWORD value;
        HRESULT result;
        VARTYPE type;
        bool manager;
    };
    // Each row sets one switch and lists the returned code, the result's type and whether element
    // 0 is a manager. The first row expects a failure and a filled array together.
    const Case kCases[] = {
        {"fails after filling", "FindFails", 0x80004005, E_FAIL, VT_ARRAY | VT_UNKNOWN, true},
        {"leaves it empty", "FindLeavesEmpty", 1, S_OK, VT_EMPTY, false},
        {"a null element", "ResultNullElement", 1, S_OK, VT_ARRAY | VT_UNKNOWN, false},
        {"no manager", "ResultNotAManager", 1, S_OK, VT_ARRAY | VT_UNKNOWN, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(olvane::setSwitchValue(kKxQmMgrSwitchesKey, c.switchName, c.value));
        EXPECT_EQ(find(kKxDefaultOnBoxHandshake), c.result);
        EXPECT_EQ(m_result.vt, c.type);
        EXPECT_EQ(foundManager(), c.manager);
        // Needed between rows: "FindLeavesEmpty" does not touch the result, so the array of the
        // first row would still be there in the second.
        VariantClear(&m_result);
        // A switch left on would spoil later rows: "FindFails" would fail them all, and
        // "ResultNullElement" is tested before "ResultNotAManager" and would hide it.
        olvane::clearSwitchValue(kKxQmMgrSwitchesKey, c.switchName);
    }
}

} // namespace
