// The server library as the export program meets it: registered by regsvr32, created by
// class id and by ProgID, DecryptFile called by name through IDispatch, and unregistered.

#include "SecMsgServer/SecMsgServer.h"
#include "SecMsgServer/testing/SecureMessageTestFixture.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/DispatchTable.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/AudioSeal.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

namespace secmsg::test {
namespace {

// The path may run through links, which is why the registration test compares the registered path
// with this one's canonical form.
const std::string kLibrary = std::string(VELKAR_PROGRAM_DIR) + "/SecMsgServer.so";

// True only when the process started, ended within 30 seconds and returned exit code 0, so a
// registration that hangs counts as failed just like one that reports an error.
bool regsvr32(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {std::string(VELKAR_PROGRAM_DIR) + "/regsvr32"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const DWORD pid = platform::spawnProcess(argv);
    return pid != 0 && platform::waitForProcess(pid, 30000) == WAIT_OBJECT_0 && platform::exitCodeOf(pid) == 0;
}

// The text value of a key below HKEY_CLASSES_ROOT; "<missing>" when there is none.
std::string classesText(const std::string& path, const char* name = "")
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char text[1024] = {};
    // One byte is held back from the zero-filled buffer, so the text stays terminated even if the
    // stored value has no final zero. A value longer than 1,023 bytes makes the query fail and
    // reads as "<no value>".
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // "<no value>" means the key exists but the named value could not be read, which keeps an
    // empty key apart from an absent one.
    return rc == ERROR_SUCCESS ? std::string(text) : "<no value>";
}

class SecMsgServerTest : public SecureMessageTest
{
protected:
    void SetUp() override
    {
        SecureMessageTest::SetUp();
        // COM answers S_FALSE on a thread that is already initialised, so insisting on S_OK also
        // checks that the previous test balanced its CoInitializeEx.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        // Registration has to come before a test looks up the ProgID or creates the class, since
        // both go through the registry.
        ASSERT_TRUE(regsvr32({"/s", kLibrary}));
    }
    void TearDown() override
    {
        // The tests release their objects before this point; unused libraries can then be unloaded
        // while COM is still initialised.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // DecryptFile through IDispatch, by name, with both paths as the caller's variables.
    HRESULT decryptByName(IDispatch* object, const std::string& in, const std::string& out, EXCEPINFO* excepInfo)
    {
        DISPID id = DISPID_UNKNOWN;
        OLECHAR* names[] = {const_cast<OLECHAR*>(u"DecryptFile")};
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id);
        if (FAILED(hr))
            return hr;
        Bstr input(in);
        Bstr output(out);
        // The variants below hold the addresses of these two variables, not the strings, so the
        // variables and the Bstr owners must outlive Invoke.
        BSTR inVariable = input;
        BSTR outVariable = output;
        VARIANT args[2]; // last argument first
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        // Index 0 is the output path and index 1 the input path, because Invoke takes its
        // arguments in reverse. By-reference variants own nothing, so they need no VariantClear.
        args[0].vt = VT_BYREF | VT_BSTR;
        args[0].pbstrVal = &outVariable;
        args[1].vt = VT_BYREF | VT_BSTR;
        args[1].pbstrVal = &inVariable;
        DISPPARAMS params;
        params.rgvarg = args;
        params.cArgs = 2;
        return object->Invoke(id, IID_NULL, 0x400, DISPATCH_METHOD, &params, nullptr, excepInfo, nullptr);
    }
};

TEST_F(SecMsgServerTest, RegistrationWritesTheServersKeys)
{
    // The identities are written out here and not built from the header's constants, so an
    // accidental change to a constant makes this test fail.
    const std::string clsid = "CLSID\\{29BCD20D-2070-4CEB-90D4-9839A666B5DE}";
    const std::string iid = "Interface\\{AC94D9CE-7ED7-45A5-BA3D-9D4164620CFE}";
    const std::string libid = "TypeLib\\{F84698B1-067B-49D8-94F7-1D7D989FBC8D}\\1.0";
    struct Case
    {
        std::string path;
        const char* name;
        std::string text;
    };
    // Two rows expect "<missing>" right after registration: the version-independent ProgID has no
    // CLSID key, and the class has no TypeLib key. Programmable exists without a value, hence "<no
    // value>".
    const Case cases[] = {
        {"MigrateSecureMsg.MigrateSecureMsg.1", "", "MigrateSecureMsg Class"},
        {"MigrateSecureMsg.MigrateSecureMsg.1\\CLSID", "", "{29BCD20D-2070-4CEB-90D4-9839A666B5DE}"},
        {"MigrateSecureMsg.MigrateSecureMsg", "", "MigrateSecureMsg Class"},
        {"MigrateSecureMsg.MigrateSecureMsg\\CurVer", "", "MigrateSecureMsg.MigrateSecureMsg.1"},
        {"MigrateSecureMsg.MigrateSecureMsg\\CLSID", "", "<missing>"},
        {clsid, "", "MigrateSecureMsg Class"},
        {clsid + "\\ProgID", "", "MigrateSecureMsg.MigrateSecureMsg.1"},
        {clsid + "\\VersionIndependentProgID", "", "MigrateSecureMsg.MigrateSecureMsg"},
        {clsid + "\\Programmable", "", "<no value>"},
        {clsid + "\\InprocServer32", "", std::filesystem::canonical(kLibrary).string()},
        {clsid + "\\InprocServer32", "ThreadingModel", "Free"},
        {clsid + "\\TypeLib", "", "<missing>"},
        {"AppID\\{99021D11-151C-4438-8723-7B620CCA5415}", "", "SecMsgServer"},
        {"AppID\\SecMsgServer.so", "AppID", "{99021D11-151C-4438-8723-7B620CCA5415}"},
        {libid, "", "SecMsgServer 1.0 Type Library"},
        {iid, "", "IMigrateSecureMsg"},
        {iid + "\\TypeLib", "", "{F84698B1-067B-49D8-94F7-1D7D989FBC8D}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classesText(c.path, c.name), c.text) << c.path << " " << c.name;

    ASSERT_TRUE(regsvr32({"/u", "/s", kLibrary}));
    // Even the row that read "<no value>" must now read "<missing>", which proves that the key
    // itself is gone and not just its contents.
    for (const Case& c : cases)
        EXPECT_EQ(classesText(c.path, c.name), "<missing>") << c.path;
}

TEST_F(SecMsgServerTest, DecryptFileByNameDecryptsASecureMessage)
{
    const std::string secure = secureMessage("secure.wav", 8000);
    CLSID clsid{};
    // This ProgID has no CLSID key of its own, so the lookup succeeds only by following CurVer to
    // "MigrateSecureMsg.MigrateSecureMsg.1" and reading the class id there.
    ASSERT_EQ(CLSIDFromProgID(u"MigrateSecureMsg.MigrateSecureMsg", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_MigrateSecureMsg);
    IDispatch* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MigrateSecureMsg, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXCEPINFO excepInfo;
    ASSERT_EQ(decryptByName(object, secure, path("clear.wav"), &excepInfo), S_OK);
    EXPECT_EQ(wavSamples(readFile(path("clear.wav"))), testSamples(8000));

    // Plain input: success and no output.
    const std::string plain = plainMessage("plain.wav");
    EXPECT_EQ(decryptByName(object, plain, path("plain.clear.wav"), &excepInfo), S_OK);
    EXPECT_FALSE(std::filesystem::exists(path("plain.clear.wav")));

    // A failure reaches a late-bound caller as an exception carrying its HRESULT.
    std::vector<BYTE> damaged = readFile(secure);
    // Dropping the last 40 bytes has to be reported as truncation, not as failed authentication.
    damaged.resize(damaged.size() - 40);
    writeFile(path("damaged.wav"), damaged);
    // Invoke itself returns only DISP_E_EXCEPTION, so the real cause has to be read from scode.
    EXPECT_EQ(decryptByName(object, path("damaged.wav"), path("damaged.clear.wav"), &excepInfo), DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.scode, AUDIOSEAL_E_TRUNCATED);
    // The caller owns the strings that Invoke put into excepInfo; SysFreeString accepts null, so
    // an unset one does no harm.
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    EXPECT_FALSE(std::filesystem::exists(path("damaged.clear.wav")));
    // The reference goes before TearDown, which shuts COM down.
    object->Release();
    expectNoKeyMaterial(sessionKeyOf(secure));
}

} // namespace
} // namespace secmsg::test
