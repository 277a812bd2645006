// The session-key daemon through its socket: Bind hands out the settings, a key header
// comes back as its session key, and what the service refuses gives its status. The
// daemon's log names procedures and statuses, never a key. A caller that says nothing
// holds up no other.

#include "platform/olvane/SessionKeyStore.h"
#include "platform/olvane/ZoSessionKeyWire.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/testing/RpcRawClientTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace olvane {
namespace {

// Runs a real daemon for each test and loads the same key file into m_store, so that headers made
// in the test can be opened by the daemon.
class ZoSessionKeySvrTest : public ::testing::Test
{
protected:
    // The load has to follow the start, since the fixture itself makes no key file. When an
    // assertion here fails, the test body is skipped but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(m_daemon.start());
        std::string error;
        ASSERT_TRUE(m_store.load(&error)) << error;
        RpcBindingFromStringBindingW(const_cast<RPC_WSTR>(u"ncalrpc:[ZoSessionKeySvr]"), &m_binding);
    }
    void TearDown() override
    {
        RpcBindingFree(&m_binding);
        m_daemon.stop();
    }

    // A present array of zeros whose size matches its count, which the decoder on the other side
    // insists on. The zeros also let a test see whether anything was written into it.
    static CountedArray array(DWORD count) { return CountedArray{count, true, std::vector<BYTE>(count, 0)}; }

    // DecryptSessionKeys with room for keyRoom bytes; the reply, or the call's status.
    RPC_STATUS decrypt(const std::vector<BYTE>& headers, DWORD keyRoom, DecryptMessage* reply)
    {
        DecryptMessage request;
        request.headers = headers;
        request.key = array(keyRoom);
        request.config = array(kSessionKeySettingsSize);
        std::vector<BYTE> body;
        // Two results must be kept apart: the returned status tells whether the call was carried
        // out, while the service's own answer is in reply->status. The body is decoded only after
        // RPC_S_OK.
        const RPC_STATUS status = platform::rpcCall(m_binding, kZoSessionKeyInterface, kZoSessionKeyDecryptSessionKeys,
                                                    encodeDecryptRequest(request), &body);
        if (status == RPC_S_OK) {
            EXPECT_TRUE(decodeDecryptReply(body, reply));
        }
        return status;
    }

    // Members are destroyed in reverse order, so the machine folder is made before the daemon and
    // the store and goes after them.
    platform::TempMachineFolder m_machine;
    SessionKeyDaemon m_daemon;
    SessionKeyStore m_store;
    RPC_BINDING_HANDLE m_binding = nullptr;
};

TEST_F(ZoSessionKeySvrTest, BindHandsOutTheSettings)
{
    // The daemon is already running, so the new values can reach the reply only if they are read
    // after its start.
    ASSERT_TRUE(SessionKeyDaemon::setSetting("NumServers", 3));
    ASSERT_TRUE(SessionKeyDaemon::setSetting("MixedMode", 1));
    std::vector<BYTE> body;
    ASSERT_EQ(platform::rpcCall(m_binding, kZoSessionKeyInterface, kZoSessionKeyBind,
                                encodeBindRequest({0, array(kSessionKeySettingsSize)}), &body),
              RPC_S_OK);
    BindMessage reply;
    ASSERT_TRUE(decodeBindReply(body, &reply));
    EXPECT_EQ(reply.status, 0u);
    // Four little-endian words: the 3 and the 1 set above, then 32 and 0, which the test does not
    // set.
    const std::vector<BYTE> expected = {3, 0, 0, 0, 1, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(reply.config.bytes, expected);
}

TEST_F(ZoSessionKeySvrTest, AKeyHeaderComesBackAsItsSessionKey)
{
    SessionKey key{};
    std::vector<BYTE> header;
    ASSERT_TRUE(m_store.newSessionKey(&key, &header));
    DecryptMessage reply;
    // The room offered is 64 bytes but the key has 32, so the reply's count must be the key's real
    // length and not the room.
    ASSERT_EQ(decrypt(header, 64, &reply), RPC_S_OK);
    EXPECT_EQ(reply.status, 0u);
    ASSERT_EQ(reply.key.count, 32u);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), reply.key.bytes.begin()));
    EXPECT_EQ(reply.config.count, kSessionKeySettingsSize);

    std::ifstream log(m_machine.file(kZoSessionKeySvrLog));
    std::stringstream text;
    text << log.rdbuf();
    // A log line holds the procedure's name, a tab and the status, here 0.
    EXPECT_NE(text.str().find("DecryptSessionKeys\t0"), std::string::npos);
    char hex[3];
    std::string keyHex;
    for (BYTE b : key) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        keyHex += hex;
    }
    // Searching for the first 16 hex digits, which are 8 bytes of the key, also catches a key that
    // was logged only in part.
    EXPECT_EQ(text.str().find(keyHex.substr(0, 16)), std::string::npos);
}

TEST_F(ZoSessionKeySvrTest, WhatTheServiceRefusesGivesItsStatus)
{
    SessionKey key{};
    std::vector<BYTE> header;
    ASSERT_TRUE(m_store.newSessionKey(&key, &header));
    // Byte 8 is the low byte of the master key's id, and byte 50 below lies in the encrypted
    // session key, so the first header names another key and the second fails its tag check.
    std::vector<BYTE> unknownMaster = header;
    unknownMaster[8] = 77;
    std::vector<BYTE> altered = header;
    altered[50] ^= 1;
    struct Case
    {
        const char* what;
        std::vector<BYTE> headers;
        DWORD keyRoom;
        error_status_t status;
    };
    // 122 is ERROR_INSUFFICIENT_BUFFER, as 16 bytes cannot take a 32-byte key, and 87 is
    // ERROR_INVALID_PARAMETER. The store itself answers 13 to an empty header, so 87 has to come
    // from the service.
    const Case cases[] = {
        {"no room for the key", header, 16, 122},
        {"a master key the service lacks", unknownMaster, 32, 1168},
        {"an altered header", altered, 32, 13},
        {"no header", {}, 32, 87},
    };
    for (const Case& c : cases) {
        DecryptMessage reply;
        // A refusal is still a completed call, so the call gives RPC_S_OK and the reason is in the
        // reply.
        ASSERT_EQ(decrypt(c.headers, c.keyRoom, &reply), RPC_S_OK) << c.what;
        EXPECT_EQ(reply.status, c.status) << c.what;
        // Holds for a reply array of any length, empty included, as long as no byte of it is other
        // than zero.
        EXPECT_EQ(std::count(reply.key.bytes.begin(), reply.key.bytes.end(), 0), reply.key.bytes.size()) << c.what;
    }
    std::vector<BYTE> body;
    // Number 1 lies between the two procedures, 0 and 3, and is not served. This and the next
    // refusal fail the call itself, without a reply to decode.
    EXPECT_EQ(platform::rpcCall(m_binding, kZoSessionKeyInterface, 1, {}, &body), RPC_S_PROCNUM_OUT_OF_RANGE);
    // Three bytes are too few for even the array's 4-byte count, so the request cannot be decoded.
    EXPECT_EQ(platform::rpcCall(m_binding, kZoSessionKeyInterface, kZoSessionKeyBind, {1, 2, 3}, &body),
              RPC_X_BAD_STUB_DATA);
}

TEST_F(ZoSessionKeySvrTest, ASilentCallerHoldsUpNoDecrypt)
{
    SessionKey key{};
    std::vector<BYTE> header;
    ASSERT_TRUE(m_store.newSessionKey(&key, &header));
    // Local callers that connect and then send nothing, or stop inside their request.
    const int silent[] = {
        platform::test::connectAndSend("ZoSessionKeySvr", {}),
        platform::test::connectAndSend("ZoSessionKeySvr", {'V', 'R', 'Q', '1'}),
    };
    // Without both connections the decrypt below would prove nothing.
    for (const int fd : silent)
        ASSERT_GE(fd, 0);
    // The service waits 10 s for a request; a decrypt that had to wait behind them would
    // be cancelled by this hang limit.
    ASSERT_EQ(RpcBindingSetOption(m_binding, RPC_C_OPT_CALL_TIMEOUT, 3000), RPC_S_OK);
    DecryptMessage reply;
    // These checks do not end the test when they fail, so the silent sockets are still closed
    // below.
    EXPECT_EQ(decrypt(header, 32, &reply), RPC_S_OK);
    EXPECT_EQ(reply.status, 0u);
    // The count is tested first because std::equal reads 32 bytes of the reply, which has none
    // when the call failed.
    EXPECT_TRUE(reply.key.count == 32 && std::equal(key.begin(), key.end(), reply.key.bytes.begin()));
    for (const int fd : silent)
        ::close(fd);
}

} // namespace
} // namespace olvane
