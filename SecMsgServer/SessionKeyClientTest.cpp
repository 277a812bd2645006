// The session-key client: server texts, the settings table, the bindings the machine's
// protocol sequences allow, and the one retry after a failed key request, against the
// daemon with its scripted failures.

#include "SecMsgServer/SessionKeyClient.h"
#include "SecMsgServer/ZoSessionKeyConfig.h"
#include "SecMsgServer/testing/SecureMessageTestFixture.h"
#include "platform/kernel/Heap.h"
#include "platform/registry/Registry.h"

namespace secmsg::test {
namespace {

struct SplitCase
{
    const char16_t* server;
    const char16_t* host;
    const char16_t* port;
};

// The result is dropped, so a key that is already missing is not an error.
void deleteRegistryKey(const char* path)
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

// Lists a protocol sequence as the machine's ClientProtocols key does.
bool setRegistryText(const char* path, const char* name)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The array's size counts the terminating zero, which REG_SZ data should include: 10
    // characters are stored as 11 bytes.
    const BYTE library[] = "rpcrt4.dll";
    const bool ok = RegSetValueExA(key, name, 0, REG_SZ, library, sizeof library) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Only a text without a colon gets the port 5050. "keys.example:" has a colon with nothing after
// it, so its port is empty, and "a:b:c" keeps the second colon in the port.
const SplitCase kSplits[] = {
    {u"keys.example", u"keys.example", u"5050"},
    {u"keys.example:6000", u"keys.example", u"6000"},
    {u"keys.example:", u"keys.example", u""},
    {u":6000", u"", u"6000"},
    {u"", u"", u"5050"},
    {u"a:b:c", u"a", u"b:c"},
};

TEST(SessionKeyClientTest, AServerTextSplitsAtItsFirstColon)
{
    for (const SplitCase& c : kSplits) {
        std::u16string host, port;
        SplitHostPort(c.server, &host, &port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(ZoSessionKeyConfigTest, NamesDifferingOnlyInCaseAddressTheSameSetting)
{
    // A table of the test's own, not the one from GetSessionKeyConfig, so nothing stored here
    // reaches the settings the client uses.
    ZoSessionKeyConfig config;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 48;
    EXPECT_EQ(config.Set(u"lClearSessionKeySize", value), S_OK);
    EXPECT_EQ(config.GetLong(u"LCLEARSESSIONKEYSIZE"), 48);
    // A third spelling replaces the entry: reading 64 back through the first spelling shows that
    // no second entry was made.
    value.lVal = 64;
    config.Set(u"lclearsessionkeysize", value);
    EXPECT_EQ(config.GetLong(u"lClearSessionKeySize"), 64);

    EXPECT_EQ(config.GetLong(u"absent"), 0);
    EXPECT_FALSE(config.GetBool(u"absent"));
    // Needs no VariantInit, because Get initialises it before the lookup and an absent name leaves
    // it that way.
    VARIANT out;
    config.Get(&out, u"absent");
    EXPECT_EQ(out.vt, VT_EMPTY);
    EXPECT_THROW(config.Get(nullptr, u"absent"), HRESULT);

    value.vt = VT_BOOL;
    // GetBool compares with VARIANT_TRUE, which is -1, so a stored 1 reads as false. The null and
    // empty names are swapped between Set and GetBool to show that they address one entry.
    value.boolVal = 1; // not VARIANT_TRUE
    config.Set(nullptr, value);
    EXPECT_FALSE(config.GetBool(u""));
    value.boolVal = VARIANT_TRUE;
    config.Set(u"", value);
    EXPECT_TRUE(config.GetBool(nullptr));
}

class SessionKeyClientDaemonTest : public SecureMessageTest
{
protected:
    // Runs before the fixture's members are destroyed, so the binding is freed while the daemon
    // object still exists. The handle is null when a test stopped before opening one.
    void TearDown() override
    {
        if (m_binding != nullptr)
            RpcBindingFree(&m_binding);
    }

    // The key headers of a new secure message.
    std::vector<BYTE> keyHeaders()
    {
        // The headers start at byte 44, the 12 + 24 + 8 that sessionKeyOf also skips. Ten samples
        // are enough, since the audio is not used.
        const std::vector<BYTE> bytes = readFile(secureMessage("secure.wav", 10));
        return {bytes.begin() + 44, bytes.begin() + 44 + olvane::kKeyHeaderSize};
    }

    // DecryptSessionKeys on a bound binding; the key is checked and freed.
    HRESULT decryptSessionKeys(const std::vector<BYTE>& headers)
    {
        // Neither start value is a valid result, so the checks after a failure prove that
        // DecryptSessionKeys itself reset both outputs.
        BYTE* key = reinterpret_cast<BYTE*>(1);
        DWORD size = 99;
        const HRESULT hr =
            DecryptSessionKeys(&m_binding, headers.data(), static_cast<DWORD>(headers.size()), &key, &size);
        if (FAILED(hr)) {
            EXPECT_EQ(key, nullptr);
            EXPECT_EQ(size, 0u);
        } else {
            EXPECT_EQ(size, 32u);
        }
        HeapFree(GetProcessHeap(), 0, key);
        return hr;
    }

    RPC_BINDING_HANDLE m_binding = nullptr;
};

// The field calls is the number of requests this case adds to the daemon's log, not the running
// total.
struct RetryCase
{
    const char* what;
    DWORD status;
    DWORD failures; // 0xFFFFFFFF: every call
    HRESULT result;
    int calls;
};

// With one failure the second call succeeds, giving S_OK after 2 calls. With two, the second
// call's status is returned and no third call follows. 0x80004005 has its top bit set, so it is
// negative as a signed number and comes back unchanged after 1 call.
const RetryCase kRetries[] = {
    {"1727 once: a new binding and one more call", 1727, 1, S_OK, 2},
    {"1727 twice", 1727, 2, HRESULT_FROM_WIN32(1727), 2},
    {"1722 once", 1722, 1, S_OK, 2},
    {"access denied once: one more call on the same binding", 5, 1, S_OK, 2},
    {"access denied every time", 5, 0xFFFFFFFF, HRESULT_FROM_WIN32(5), 2},
    {"a fault that reads negative: no retry", 0x80004005, 0xFFFFFFFF, static_cast<HRESULT>(0x80004005), 1},
};

TEST_F(SessionKeyClientDaemonTest, AFailedKeyRequestIsMadeExactlyOnceMore)
{
    const std::vector<BYTE> headers = keyHeaders();
    ASSERT_EQ(OpenSessionKeyManager(nullptr, &m_binding, nullptr), S_OK);
    // The daemon's log keeps growing through the loop, so each case is measured against the count
    // the previous one left.
    int calls = 0;
    for (const RetryCase& c : kRetries) {
        ASSERT_TRUE(olvane::SessionKeyDaemon::setSwitch("DecryptStatus", c.status));
        // Without a DecryptFailures value the daemon fails every call, so that case must leave the
        // value unset.
        if (c.failures != 0xFFFFFFFF) {
            ASSERT_TRUE(olvane::SessionKeyDaemon::setSwitch("DecryptFailures", c.failures));
        }
        EXPECT_EQ(decryptSessionKeys(headers), c.result) << c.what;
        EXPECT_EQ(daemonCalls("DecryptSessionKeys") - calls, c.calls) << c.what;
        calls = daemonCalls("DecryptSessionKeys");
        // Removes the failure count so that the next case does not inherit it. The value may be
        // absent already, so the result of the delete is not checked.
        HKEY key = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, olvane::kZoSessionKeySvrSwitchesKey, 0, KEY_WRITE, &key);
        RegDeleteValueA(key, "DecryptFailures");
        RegCloseKey(key);
        ASSERT_TRUE(olvane::SessionKeyDaemon::setSwitch("DecryptStatus", 0));
    }
    EXPECT_EQ(decryptSessionKeys(headers), S_OK);
    EXPECT_EQ(daemonCalls("Bind"), 1); // a new binding is not bound again
}

TEST_F(SessionKeyClientDaemonTest, TheKeyBufferFollowsTheSettingsOfTheLastAnswer)
{
    const std::vector<BYTE> headers = keyHeaders();
    // Set before the manager is opened, because the client takes the size from the answer to Bind.
    // A buffer of 16 bytes cannot hold the 32-byte key.
    ASSERT_TRUE(olvane::SessionKeyDaemon::setSetting("ClearSessionKeySize", 16));
    ASSERT_EQ(OpenSessionKeyManager(nullptr, &m_binding, nullptr), S_OK);
    EXPECT_EQ(decryptSessionKeys(headers), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));

    struct Case
    {
        DWORD size;
        HRESULT result;
    };
    // The first two sizes lie above the client's limit, the second by just one, and no buffer is
    // made for them. 48 is within it and leaves room for the 32-byte key, whose reported size
    // stays 32.
    const Case cases[] = {{0xFFFFFFFF, E_OUTOFMEMORY}, {kMaxClearSessionKeySize + 1, E_OUTOFMEMORY}, {48, S_OK}};
    for (const Case& c : cases) {
        ASSERT_TRUE(olvane::SessionKeyDaemon::setSetting("ClearSessionKeySize", c.size));
        // The changed size reaches the client only with a new answer, so each case opens a fresh
        // binding.
        RpcBindingFree(&m_binding);
        ASSERT_EQ(OpenSessionKeyManager(nullptr, &m_binding, nullptr), S_OK);
        EXPECT_EQ(decryptSessionKeys(headers), c.result) << c.size;
    }
    EXPECT_EQ(DecryptSessionKeys(&m_binding, headers.data(), 0, nullptr, nullptr), E_INVALIDARG);
}

// A bindingResult of S_OK does not imply a handle: GetBindingHandle can succeed and leave it null,
// which OpenSessionKeyManager then reports as RPC_S_INVALID_BINDING. That is why bound is a
// separate field.
struct ProtseqCase
{
    const char* what;
    std::vector<const char*> offered; // empty: the key is missing
    const char16_t* server;
    HRESULT bindingResult;
    bool bound;
    HRESULT openResult;
};

const ProtseqCase kProtseqs[] = {
    {"the local service", {}, nullptr, S_OK, true, S_OK},
    {"no ncalrpc on the machine", {"ncacn_ip_tcp"}, nullptr, S_OK, false, HRESULT_FROM_WIN32(RPC_S_INVALID_BINDING)},
    {"a named server: no network transport",
     {"ncalrpc", "ncacn_ip_tcp"},
     u"keys.example:5050",
     HRESULT_FROM_WIN32(RPC_S_PROTSEQ_NOT_SUPPORTED),
     false,
     HRESULT_FROM_WIN32(RPC_S_PROTSEQ_NOT_SUPPORTED)},
    {"a named server without ncacn_ip_tcp",
     {"ncalrpc"},
     u"keys.example",
     S_OK,
     false,
     HRESULT_FROM_WIN32(RPC_S_INVALID_BINDING)},
};

TEST_F(SessionKeyClientDaemonTest, BindingsFollowTheMachinesProtocolSequences)
{
    for (const ProtseqCase& c : kProtseqs) {
        // Drops what the previous case listed. setRegistryText creates the key again, so a case
        // that offers nothing runs with the key missing.
        deleteRegistryKey(kRpcClientProtocolsKey);
        for (const char* protseq : c.offered)
            ASSERT_TRUE(setRegistryText(kRpcClientProtocolsKey, protseq));
        RPC_BINDING_HANDLE binding = nullptr;
        EXPECT_EQ(GetBindingHandle(c.server, &binding, nullptr), c.bindingResult) << c.what;
        EXPECT_EQ(binding != nullptr, c.bound) << c.what;
        // RpcBindingFree also nulls the handle, so the call below starts from null in every case.
        if (binding != nullptr)
            RpcBindingFree(&binding);
        EXPECT_EQ(OpenSessionKeyManager(c.server, &binding, nullptr), c.openResult) << c.what;
        if (binding != nullptr)
            RpcBindingFree(&binding);
    }
}

} // namespace
} // namespace secmsg::test
