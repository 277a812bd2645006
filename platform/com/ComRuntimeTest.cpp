// The COM runtime with a real server library: registered with regsvr32, created by
// class id and by ProgID, called through its vtable and through IDispatch, held loaded
// while an object or a factory lock lives, unregistered; and the failures a broken
// registration gives.

#include "platform/com/ComRuntime.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/DispatchTable.h"
#include "platform/ole/Guid.h"
#include "platform/ole/Variant.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/testing/ComTestServer.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Gives the exit code of a silent regsvr32 run, or -1 when the process could not be started or
// waited for, so a caller that expects 0 fails in both cases.
int runRegsvr32(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {REGSVR32, "/s"};
    all.insert(all.end(), args.begin(), args.end());
    const DWORD pid = platform::spawnProcess(all);
    if (pid == 0 || platform::waitForProcess(pid, INFINITE) != WAIT_OBJECT_0)
        return -1;
    return platform::exitCodeOf(pid);
}

// A key that cannot be opened for any reason counts as absent, not only one that does not exist.
bool classesRootHas(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Writes the key's default value, the one with the empty name, and creates the key first if
// needed.
void setClassesRootText(const std::string& path, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts the terminating null: a path of 12 characters is stored
    // with size 13.
    ASSERT_EQ(RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Gives each test its own machine folder and an initialised thread. The folder is a member, so it
// exists before SetUp and is removed only after TearDown has shut COM down.
class ComRuntimeTest : public ::testing::Test
{
protected:
    // S_OK rather than S_FALSE is required: a thread still initialised from an earlier test fails
    // here.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override
    {
        // Unused libraries go while COM is still initialised. Tests compare the number of loaded
        // libraries with exact values, so one left behind could show up in a later test.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    void registerServer() { ASSERT_EQ(runRegsvr32({COM_TEST_SERVER}), 0); }

    platform::TempMachineFolder m_machine;
};

TEST_F(ComRuntimeTest, RegisteredServerIsCreatedByClassIdAndProgIdAndAnswersItsInterfaces)
{
    // The registry keys, the ProgIDs, the vtable and IDispatch are checked against this one
    // registration, and the calculator created below is used to the end.
    registerServer();
    const std::string clsid = platform::guidToString(CLSID_TestCalculator);
    EXPECT_TRUE(classesRootHas("CLSID\\" + clsid + "\\InprocServer32"));
    EXPECT_TRUE(classesRootHas("TypeLib\\" + platform::guidToString(LIBID_TestCalculatorLib) + "\\1.0\\0\\linux64"));
    EXPECT_TRUE(classesRootHas("Interface\\" + platform::guidToString(IID_ITestCalculator) + "\\TypeLib"));

    // The versioned ProgID and the one without a version must both lead to the same class.
    for (const char16_t* progId : {u"VelkarTest.Calculator.1", u"VelkarTest.Calculator"}) {
        CLSID found;
        EXPECT_EQ(CLSIDFromProgID(progId, &found), S_OK);
        EXPECT_EQ(found, CLSID_TestCalculator);
    }

    ITestCalculator* calculator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalculator,
                               reinterpret_cast<void**>(&calculator)),
              S_OK);
    LONG sum = 0;
    EXPECT_EQ(calculator->Add(2, 3, &sum), S_OK);
    EXPECT_EQ(sum, 5);

    IDispatch* dispatch = nullptr;
    // This is a second reference to the same object, so both pointers are released at the end.
    ASSERT_EQ(calculator->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(calculator->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);

    // The odd case is deliberate: member names are matched without regard to the case of ASCII
    // letters.
    OLECHAR name[] = u"aDD";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), S_OK);
    EXPECT_EQ(id, DISPID_TestAdd);
    OLECHAR missing[] = u"Subtract";
    // id still holds DISPID_TestAdd from the lookup before, so the check after this call shows
    // that a failed lookup overwrites it.
    names[0] = missing;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);

    // Add(2, 40) is laid out backwards: args[1] holds the first argument 2, args[0] the second
    // argument 40. The two have different integer types, so the member must accept both VT_I2 and
    // VT_I4.
    VARIANT args[2]; // last argument first
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4;
    args[0].lVal = 40;
    args[1].vt = VT_I2;
    args[1].iVal = 2;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(dispatch->Invoke(DISPID_TestAdd, IID_NULL, 0x400, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    // An empty argument list serves the property read and also the calls below that are meant to
    // fail.
    DISPPARAMS none{};
    EXPECT_EQ(
        dispatch->Invoke(DISPID_TestTotal, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
        S_OK);
    // The total covers both earlier calls, 5 from Add(2, 3) through the vtable and 42 from Add(2,
    // 40) through Invoke, which shows that both ways reach the same object.
    EXPECT_EQ(result.lVal, 47);
    // The id and the way of calling are right here, but Add takes two arguments and gets none.
    EXPECT_EQ(dispatch->Invoke(DISPID_TestAdd, IID_NULL, 0x400, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    // Total exists but answers only as a property read, so calling it as a method gives the same
    // code as the unknown id 99 below.
    EXPECT_EQ(dispatch->Invoke(DISPID_TestTotal, IID_NULL, 0x400, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(dispatch->Invoke(99, IID_NULL, 0x400, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // A raised exception whose member left its code 0 still reaches the caller as a failure.
    EXCEPINFO excep;
    EXPECT_EQ(dispatch->Invoke(DISPID_TestFail, IID_NULL, 0x400, DISPATCH_METHOD, &none, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excep.scode, E_FAIL);
    // The strings in an exception record belong to the caller of Invoke; SysFreeString accepts
    // null for one that was not set.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);

    dispatch->Release();
    calculator->Release();
}

TEST_F(ComRuntimeTest, ServerStaysLoadedWhileAnObjectOrAFactoryLockLives)
{
    registerServer();
    ITestCalculator* calculator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalculator,
                               reinterpret_cast<void**>(&calculator)),
              S_OK);
    // The live calculator must keep its library loaded through this call.
    CoFreeUnusedLibraries();
    EXPECT_EQ(platform::loadedServerLibraries(), 1u);
    calculator->Release();

    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    // With the object and this factory reference gone, only the lock taken before is left to hold
    // the library.
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(platform::loadedServerLibraries(), 1u);

    // The lock is the only thing that holds the library now; take a factory again to undo it.
    ASSERT_EQ(CoGetClassObject(CLSID_TestCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // Any outer object asks for aggregation, so the factory serves as a convenient one. The
    // refused creation must not leave anything that keeps the library loaded, or the count of 0
    // below would fail.
    IUnknown* aggregated = nullptr;
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                      reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(platform::loadedServerLibraries(), 0u);
}

TEST_F(ComRuntimeTest, UnregisteringRemovesTheServersKeys)
{
    registerServer();
    ASSERT_EQ(runRegsvr32({"/u", COM_TEST_SERVER}), 0);
    // These are the top keys of each registration, so their absence also means that nothing is
    // left beneath them.
    for (const std::string& key :
         {"CLSID\\" + platform::guidToString(CLSID_TestCalculator), std::string("VelkarTest.Calculator.1"),
          std::string("VelkarTest.Calculator"), "TypeLib\\" + platform::guidToString(LIBID_TestCalculatorLib),
          "Interface\\" + platform::guidToString(IID_ITestCalculator)})
        EXPECT_FALSE(classesRootHas(key)) << key;
    // Creation by class id and lookup by ProgID report the missing registration with different
    // codes.
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"VelkarTest.Calculator", &clsid), CO_E_CLASSSTRING);
}

TEST_F(ComRuntimeTest, BrokenRegistrationsGiveTheirHresults)
{
    const std::string notALibrary = m_machine.file("notalibrary.so");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the runtime tries to load the file.
    std::ofstream(notALibrary) << "plain text\n";
    struct Case
    {
        const char* what;
        std::string library; // empty: the class is not registered
        HRESULT expected;
    };
    // Failures fall into three groups: no file at the registered path, a file that is there but
    // cannot be loaded, and a library that loads without the COM entry points. The bare libm.so.6
    // is a name the dynamic loader would find by its own search, so expecting "not found" shows
    // that the runtime does not fall back on that search.
    const Case cases[] = {
        {"not registered", "", REGDB_E_CLASSNOTREG},
        {"missing file", m_machine.file("missing.so"), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"relative path", "ComTestServer.so", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"bare system library", "libm.so.6", HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        {"a folder", m_machine.path(), HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
        {"not a library", notALibrary, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)},
        {"no entry points", COM_NO_ENTRY_POINTS, CO_E_ERRORINDLL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the whole CLSID tree keeps the registration of one case from reaching the next.
        platform::deleteRegistryTree(HKEY_CLASSES_ROOT, "CLSID");
        if (!c.library.empty())
            setClassesRootText("CLSID\\" + platform::guidToString(CLSID_TestCalculator) + "\\InprocServer32",
                               c.library);
        // Starts as a non-null pointer that is never followed, so the null check below proves that
        // the failed call cleared it.
        IUnknown* object = reinterpret_cast<IUnknown*>(this);
        EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  c.expected);
        EXPECT_EQ(object, nullptr);
    }
    // No failed attempt may leave a library counted as loaded, not even the one that had no entry
    // points.
    EXPECT_EQ(platform::loadedServerLibraries(), 0u);
}

TEST_F(ComRuntimeTest, UnreadableRegistryStoreIsAReadFailure)
{
    // Replaces the content of the store with text. The runtime must tell a store it cannot read
    // from a class that is not registered, hence REGDB_E_READREGDB for both lookups.
    std::ofstream(m_machine.file("registry.db")) << "this is not a registry store, but it is long enough to look";
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_READREGDB);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"VelkarTest.Calculator", &clsid), REGDB_E_READREGDB);
}

// Uses no fixture, because ComRuntimeTest would already have initialised the thread.
TEST(ComRuntimeInitTest, CreationNeedsAnInitialisedThread)
{
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // S_FALSE is still a success and counts, so two initialisations need two CoUninitialize calls.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize(); // one more than the initialisations does nothing
    // S_OK shows that the count is back at exactly zero: the surplus call did not push it below.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
}

// A class object the process registers itself is found before the registry.
class LocalFactory : public IClassFactory
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // A refused interface clears the caller's pointer; an accepted one hands out a counted
        // reference.
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    // Does not delete at zero, because the test keeps the factory on its stack.
    ULONG Release() override { return --references; }
    // The created object is the factory itself, which lets the test recognise it by its address.
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
    HRESULT LockServer(BOOL) override { return S_OK; }
    // Starts at 1 for the test's own reference and is public so that the test can check the
    // balance.
    ULONG references = 1;
};

TEST_F(ComRuntimeTest, RegisteredClassObjectsAreFoundUntilRevoked)
{
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestCalculator, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    DWORD second = 0;
    // A second registration of the same class is refused while the first one stands.
    EXPECT_EQ(CoRegisterClassObject(CLSID_TestCalculator, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &second),
              E_INVALIDARG);
    IUnknown* object = nullptr;
    // registerServer was not called, so the registry knows nothing of this class and success can
    // only come from the registered factory.
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
        S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&factory));
    object->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    // Back at the starting value: the registration, the creation and the released object have
    // returned every reference they took.
    EXPECT_EQ(factory.references, 1u);
    // With the class object revoked the lookup goes on to the registry, where the class is
    // missing.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
        REGDB_E_CLASSNOTREG);
}

} // namespace
