// The log manager's server library registered in a fresh machine folder: created by
// ProgID, called through its vtable and by name, its log lines, and its failure switches.

#include "platform/com/ComRuntime.h"
#include "platform/com/DispatchTable.h"
#include "platform/ole/Bstr.h"
#include "platform/ole/SafeArray.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/KxLogFile.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvane {
namespace {

constexpr HRESULT kAccessDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

// The machine folder is a member, so it exists before SetUp registers the server and goes away
// only after TearDown has shut COM down.
class KxLogMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_OK and not merely success: S_FALSE would mean that COM was still initialised on this
        // thread, for instance by a test that did not balance its calls.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_TRUE(registerKxLogMgr());
    }
    void TearDown() override
    {
        // Lets COM unload the server while it is still initialised. Tests release their objects
        // before this point.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // Goes through the ProgID, so the lookup of the registration is tested along with creation.
    // The result is returned, not asserted, because one test expects a failure.
    HRESULT create(IKxLogMgrDispatch** logMgr)
    {
        CLSID clsid{};
        const HRESULT hr = CLSIDFromProgID(u"KxLogMgr.KxLogMgr.1", &clsid);
        if (FAILED(hr))
            return hr;
        return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IKxLogMgrDispatch,
                                reinterpret_cast<void**>(logMgr));
    }

    // Invokes a method by name with the arguments in parameter order.
    static HRESULT invokeByName(IDispatch* object, const char16_t* name, std::vector<VARIANT> args,
                                EXCEPINFO* excepInfo)
    {
        DISPID id = DISPID_UNKNOWN;
        // GetIDsOfNames takes pointers to non-const text.
        OLECHAR* names[] = {const_cast<OLECHAR*>(name)};
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id);
        if (FAILED(hr))
            return hr;
        // IDispatch expects the last argument first. This is a shallow copy that shares its texts
        // and arrays with args, so only args is cleared below; clearing both would free them
        // twice.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params;
        params.rgvarg = reversed.data();
        params.cArgs = static_cast<UINT>(reversed.size());
        hr = object->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, excepInfo, nullptr);
        // The helper owns the arguments it is given, which is why tests can build them inside the
        // call.
        for (VARIANT& v : args)
            VariantClear(&v);
        return hr;
    }

    // The receiver of an exception record owns its three strings. Resetting the record afterwards
    // leaves no dangling pointers when it is used for another call.
    static void clear(EXCEPINFO* excepInfo)
    {
        SysFreeString(excepInfo->bstrSource);
        SysFreeString(excepInfo->bstrDescription);
        SysFreeString(excepInfo->bstrHelpFile);
        *excepInfo = EXCEPINFO();
    }
    static VARIANT number(LONG value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return v;
    }
    // The variant owns the new text; invokeByName frees it.
    static VARIANT text(const char16_t* value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(value);
        return v;
    }
    // An empty list gives an array without elements, not VT_EMPTY, so the server's loop over the
    // bounds is exercised with nothing to read.
    static VARIANT texts(const std::vector<const char16_t*>& values)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_BSTR;
        v.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(values.size()));
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
            BSTR item = SysAllocString(values[static_cast<size_t>(i)]);
            SafeArrayPutElement(v.parray, &i, item);
            // SafeArrayPutElement stores its own copy, so the original is freed here.
            SysFreeString(item);
        }
        return v;
    }

    platform::TempMachineFolder m_machine;
};

TEST_F(KxLogMgrTest, CallsThroughTheVtableAndByNameAreLogged)
{
    IKxLogMgrDispatch* logMgr = nullptr;
    ASSERT_EQ(create(&logMgr), S_OK);
    BSTR diagnostic = SysAllocString(u"Exception caught /src/x.cpp 121 80004005H");
    EXPECT_EQ(logMgr->WriteSimpleDiagnostic(-1, -1, diagnostic, -1), S_OK);
    SysFreeString(diagnostic);

    EXCEPINFO excepInfo;
    // The lower-case name shows that names are matched without regard to case; the tab and line
    // break in the text must come back escaped.
    EXPECT_EQ(invokeByName(logMgr, u"writesimplediagnostic",
                           {number(-1), number(-1), text(u"two\tlines\nhere"), number(-1)}, &excepInfo),
              S_OK);
    EXPECT_EQ(
        invokeByName(logMgr, u"LogInfoEvent", {text(u"Src"), number(3), number(100), texts({u"a", u"b"})}, &excepInfo),
        S_OK);
    EXPECT_EQ(invokeByName(logMgr, u"LogWarningEvent", {text(u"Src"), number(0), number(7), texts({})}, &excepInfo),
              S_OK);
    EXPECT_EQ(invokeByName(logMgr, u"LogErrorEvent", {text(u"Src"), number(0), number(9), texts({u"x"})}, &excepInfo),
              S_OK);
    // Strings that are no array of texts are refused, through an exception as every failure.
    EXPECT_EQ(invokeByName(logMgr, u"LogErrorEvent", {text(u"Src"), number(0), number(9), number(5)}, &excepInfo),
              DISP_E_EXCEPTION);
    // The refusal comes from checking the strings, before any write, and keeps its own code in the
    // record.
    EXPECT_EQ(excepInfo.scode, E_INVALIDARG);
    clear(&excepInfo);
    // This fails in the name lookup, so the code comes back directly and no exception is raised.
    EXPECT_EQ(invokeByName(logMgr, u"NoSuchMethod", {}, &excepInfo), DISP_E_UNKNOWNNAME);
    logMgr->Release();

    // Five records for seven calls: the refused event and the unknown name leave none. The lines
    // are compared without their leading time, which changes from run to run.
    const std::vector<std::string> expected = {
        "Diagnostic\t-1\t-1\t-1\tException caught /src/x.cpp 121 80004005H",
        "Diagnostic\t-1\t-1\t-1\ttwo\\tlines\\nhere",
        "Info\tSrc\t3\t100\ta\tb",
        "Warning\tSrc\t0\t7",
        "Error\tSrc\t0\t9\tx",
    };
    EXPECT_EQ(kxLogMgrLines(), expected);
}

TEST_F(KxLogMgrTest, CreationFailsWithTheSwitchedCode)
{
    // Set before creation, because the factory reads the switch before it makes the object.
    ASSERT_TRUE(setKxLogMgrSwitch("CreateFails", static_cast<DWORD>(kAccessDenied)));
    IKxLogMgrDispatch* logMgr = nullptr;
    EXPECT_EQ(create(&logMgr), kAccessDenied);
    EXPECT_EQ(logMgr, nullptr);
}

// One case: the value put into "WriteFailCode" and the code expected back.
struct WriteFailure
{
    DWORD code;
    HRESULT expectedScode; // what the caller finds in the exception record
};

// The first two codes must pass through unchanged. For 0, write returns E_FAIL and finish raises
// the exception with S_OK, yet the caller must still find a failure code.
const WriteFailure kWriteFailures[] = {
    {static_cast<DWORD>(kAccessDenied), kAccessDenied},
    {static_cast<DWORD>(0x80070070), static_cast<HRESULT>(0x80070070)},
    {0, E_FAIL}, // an exception raised without a code is still a failure
};

TEST_F(KxLogMgrTest, FailingWritesRaiseAnExceptionAndLogNothing)
{
    // Stays on for all cases; only the code changes between them.
    ASSERT_TRUE(setKxLogMgrSwitch("WriteFails", 1));
    for (const WriteFailure& c : kWriteFailures) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(setKxLogMgrSwitch("WriteFailCode", c.code));
        IKxLogMgrDispatch* logMgr = nullptr;
        ASSERT_EQ(create(&logMgr), S_OK);
        EXCEPINFO excepInfo;
        EXPECT_EQ(invokeByName(logMgr, u"WriteSimpleDiagnostic", {number(-1), number(-1), text(u"m"), number(-1)},
                               &excepInfo),
                  DISP_E_EXCEPTION);
        EXPECT_EQ(excepInfo.scode, c.expectedScode);
        clear(&excepInfo);
        logMgr->Release();
    }
    // Checked once after the loop, so a line written in any of the cases would show up here.
    EXPECT_TRUE(kxLogMgrLines().empty());
}

TEST_F(KxLogMgrTest, TheNativeInterfaceRegistersAnApplicationAndLogsItsTextLines)
{
    // The cases below take one level under the minimum, the minimum itself and one above it, which
    // pins down that the bound is inclusive.
    ASSERT_TRUE(setKxLogMgrSwitch("MinimumLevel", 11));
    IKxLogManager* logMgr = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_KxLogMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IKxLogManager,
                               reinterpret_cast<void**>(&logMgr)),
              S_OK);
    EXPECT_EQ(logMgr->Initialize(), S_OK);
    BSTR name = SysAllocString(u"MsgExtractor");
    LONG appId = 0;
    EXPECT_EQ(logMgr->RegisterApplication(name, &appId), S_OK);
    SysFreeString(name);
    EXPECT_EQ(appId, 1);
    for (const auto& [level, wanted] : {std::pair{0, 0}, std::pair{11, 1}, std::pair{17, 1}}) {
        LONG enabled = -1;
        EXPECT_EQ(logMgr->IsLevelEnabled(appId, level, &enabled), S_OK);
        EXPECT_EQ(enabled, wanted) << level;
    }
    BSTR line = SysAllocString(u"Connecting to Tesk...");
    EXPECT_EQ(logMgr->WriteText(appId, 11, line, -1), S_OK);
    // Only id 1 is registered, so the record carries the digit 7 where the name would stand.
    EXPECT_EQ(logMgr->WriteText(7, 17, line, -1), S_OK); // an id this object never gave
    SysFreeString(line);
    // Set while the object is alive: the second Initialize must see the new value, so the switch
    // may not be cached at creation.
    ASSERT_TRUE(setKxLogMgrSwitch("InitializeFails", static_cast<DWORD>(kAccessDenied)));
    EXPECT_EQ(logMgr->Initialize(), kAccessDenied);
    logMgr->Release();

    // IsLevelEnabled and Initialize add no records, so only the registration and the two texts are
    // expected.
    const std::vector<std::string> expected = {
        "Register\tMsgExtractor\t1",
        "Text\tMsgExtractor\t11\t-1\tConnecting to Tesk...",
        "Text\t7\t17\t-1\tConnecting to Tesk...",
    };
    EXPECT_EQ(kxLogMgrLines(), expected);
}

TEST(KxLogFileTest, FieldsAreEscapedSoALineIsOneRecord)
{
    // A carriage return and line feed are escaped one by one, giving four characters, and the
    // single backslash is doubled.
    EXPECT_EQ(escapeLogField("a\tb\r\nc\\d"), "a\\tb\\r\\nc\\\\d");
    EXPECT_EQ(escapeLogField(""), "");
}

} // namespace
} // namespace olvane
