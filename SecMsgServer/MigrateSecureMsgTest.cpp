// CMigrateSecureMsg with the session-key daemon as its peer: secure messages decrypt to
// their samples, plain ones are left alone, and every bad input or failing peer gives its
// HRESULT with no output file, no partial file and no key material anywhere.

#include "SecMsgServer/MigrateSecureMsg.h"
#include "SecMsgServer/SessionKeyClient.h"
#include "SecMsgServer/testing/SecureMessageTestFixture.h"
#include "platform/olvane/OlvaneSwitches.h"

#include <filesystem>
#include <functional>

namespace secmsg::test {
namespace {

// Win32 code 1722 is 0x6BA, so the macro yields 0x800706BA, the value a caller sees when the
// service does not run.
constexpr HRESULT kServerUnavailable = HRESULT_FROM_WIN32(1722);

// Each test starts with one new object, so a second decrypt call meets whatever binding and
// library state the first one left; the tests of sharing and of recovery depend on that.
class MigrateSecureMsgTest : public SecureMessageTest
{
protected:
    void SetUp() override
    {
        SecureMessageTest::SetUp();
        m_object = new CMigrateSecureMsg;
    }
    void TearDown() override { m_object->Release(); }

    HRESULT decrypt(const std::string& in, const std::string& out)
    {
        // Both Bstr temporaries live until the end of the full expression, so the strings stay
        // valid for the whole call.
        return m_object->DecryptFile(Bstr(in), Bstr(out));
    }

    CMigrateSecureMsg* m_object = nullptr;
};

TEST_F(MigrateSecureMsgTest, ASecureMessageDecryptsToItsSamples)
{
    const std::string secure = secureMessage("secure.wav", 12345);
    ASSERT_EQ(decrypt(secure, path("clear.wav")), S_OK);
    EXPECT_EQ(wavSamples(readFile(path("clear.wav"))), testSamples(12345));
    // Comparing the exact set of names also rules out a leftover partial file beside the output.
    EXPECT_EQ(messageFiles(), (std::set<std::string>{"secure.wav", "clear.wav"}));
    expectNoKeyMaterial(sessionKeyOf(secure));
}

TEST_F(MigrateSecureMsgTest, APlainMessageMakesNoOutputAndNeverReachesTheService)
{
    const std::string plain = plainMessage("plain.wav");
    // With the daemon stopped, an attempt to bind would give 0x800706BA, so S_OK shows that a
    // plain file is recognised without the service.
    m_daemon.stop();
    EXPECT_EQ(decrypt(plain, path("clear.wav")), S_OK);
    EXPECT_EQ(messageFiles(), std::set<std::string>{"plain.wav"});

    IStream* in = streamOf(readFile(plain));
    // The marker is no real stream and is only compared. It differs from null so that a call which
    // merely cleared the out pointer would fail the check too.
    IStream* const untouched = reinterpret_cast<IStream*>(0x1234);
    IStream* out = untouched;
    EXPECT_EQ(m_object->DecryptStream(in, &out), S_OK);
    EXPECT_EQ(out, untouched);
    in->Release();
}

TEST_F(MigrateSecureMsgTest, TwoPartsOnOneObjectShareTheBindingAndTheLibraryHandles)
{
    const std::string first = secureMessage("first.wav", 100);
    const std::string second = secureMessage("second.wav", 200);
    // The library's counts may already stand above zero when the test begins, so only their growth
    // across the two calls is compared.
    const olvane::AudioSealInitCounts before = olvane::audioSealInitCounts();
    ASSERT_EQ(decrypt(first, path("first.clear.wav")), S_OK);
    ASSERT_EQ(decrypt(second, path("second.clear.wav")), S_OK);
    EXPECT_EQ(wavSamples(readFile(path("second.clear.wav"))), testSamples(200));
    EXPECT_EQ(daemonCalls("Bind"), 1);
    EXPECT_EQ(daemonCalls("DecryptSessionKeys"), 2);
    const olvane::AudioSealInitCounts after = olvane::audioSealInitCounts();
    EXPECT_EQ(after.cryptoInit - before.cryptoInit, 1);
    EXPECT_EQ(after.audioSealInit - before.audioSealInit, 1);
}

TEST_F(MigrateSecureMsgTest, AnExistingOutputIsReplacedOnlyBySuccess)
{
    const std::string secure = secureMessage("secure.wav", 300);
    writeFile(path("clear.wav"), {'o', 'l', 'd'});
    std::vector<BYTE> damaged = readFile(secure);
    // One flipped bit makes authentication fail. The three old bytes must survive that, while the
    // undamaged file afterwards replaces them.
    damaged[damaged.size() - 20] ^= 1;
    writeFile(path("damaged.wav"), damaged);
    EXPECT_EQ(decrypt(path("damaged.wav"), path("clear.wav")), AUDIOSEAL_E_AUTHENTICATION);
    EXPECT_EQ(readFile(path("clear.wav")), (std::vector<BYTE>{'o', 'l', 'd'}));
    ASSERT_EQ(decrypt(secure, path("clear.wav")), S_OK);
    EXPECT_EQ(wavSamples(readFile(path("clear.wav"))), testSamples(300));
}

// The lambdas below take their bytes by value, so make returns a damaged copy and one sealed file
// serves every case. what only labels a failed check.
struct BadInput
{
    const char* what;
    std::function<std::vector<BYTE>(const std::vector<BYTE>& secure)> make;
    HRESULT result;
};

// Where the key header's master key id lies in a sealed file.
constexpr size_t kKeyIdAt = 12 + 24 + 8 + 8;

const BadInput kBadInputs[] = {
    {"a changed sample",
     [](auto s) {
         // The length stays the same, so this damage has to be found by authentication and not by
         // a size check.
         s[s.size() - 100] ^= 0x40;
         return s;
     },
     AUDIOSEAL_E_AUTHENTICATION},
    {"cut inside its samples",
     [](auto s) {
         s.resize(s.size() / 2);
         return s;
     },
     AUDIOSEAL_E_TRUNCATED},
    {"cut inside its key headers",
     [](auto s) {
         // 52 + 10 leaves 62 bytes: the cut falls behind the start of the master key id, and the
         // result is E_INVALIDARG, not the truncation code used for audio.
         s.resize(kKeyIdAt + 10);
         return s;
     },
     E_INVALIDARG},
    {"a key header of another master key",
     [](auto s) {
         s[kKeyIdAt] = 99;
         return s;
     },
     HRESULT_FROM_WIN32(1168)},
    {"an altered key header",
     [](auto s) {
         // 52 + 30 is byte 82, which leaves the first byte of the master key id as it was; 13
         // becomes 0x8007000D, where the unknown id above gives 0x80070490 (1168 is 0x490).
         s[kKeyIdAt + 30] ^= 1;
         return s;
     },
     HRESULT_FROM_WIN32(13)},
};

TEST_F(MigrateSecureMsgTest, BadInputGivesItsFailureAndLeavesNoFile)
{
    const std::string secure = secureMessage("secure.wav", 2000);
    const std::vector<BYTE> bytes = readFile(secure);
    for (const BadInput& c : kBadInputs) {
        writeFile(path("bad.wav"), c.make(bytes));
        EXPECT_EQ(decrypt(path("bad.wav"), path("clear.wav")), c.result) << c.what;
        // bad.wav is rewritten in each round, so the folder must hold the same two inputs after
        // each case; an output or a partial file would show up as a third name.
        EXPECT_EQ(messageFiles(), (std::set<std::string>{"secure.wav", "bad.wav"})) << c.what;
    }
    EXPECT_EQ(decrypt(path("missing.wav"), path("clear.wav")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Here the input is good and the output's folder is missing, yet the code is the same as for a
    // missing input.
    EXPECT_EQ(decrypt(secure, m_machine.file("no such folder/clear.wav")), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(messageFiles(), (std::set<std::string>{"secure.wav", "bad.wav"}));
    expectNoKeyMaterial(sessionKeyOf(secure));
}

TEST_F(MigrateSecureMsgTest, AServiceThatIsDownIsBoundAgainOnTheNextCall)
{
    const std::string secure = secureMessage("secure.wav", 500);
    m_daemon.stop();
    EXPECT_EQ(decrypt(secure, path("clear.wav")), kServerUnavailable);
    EXPECT_EQ(messageFiles(), std::set<std::string>{"secure.wav"});
    ASSERT_TRUE(m_daemon.start());
    // The same object must succeed once the daemon is back, so the earlier failure may not be
    // remembered in it.
    ASSERT_EQ(decrypt(secure, path("clear.wav")), S_OK);
    EXPECT_EQ(wavSamples(readFile(path("clear.wav"))), testSamples(500));
}

// name and value set one switch of the daemon for the length of a case, while callTimeoutMs limits
// the client's wait. The 30,000 ms rows leave room for the daemon's answer to decide the result.
struct PeerCase
{
    const char* what;
    const char* name;
    DWORD value;
    DWORD callTimeoutMs;
    HRESULT result;
};

// A slow service answers only after the client's time-out; a wrong answer is never taken
// for a key.
const PeerCase kPeers[] = {
    {"slow", "ReplyDelay", 4000, 1000, HRESULT_FROM_WIN32(RPC_S_CALL_CANCELLED)},
    {"garbage", "Answer", 1, 30000, HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA)},
    {"a key beyond the buffer", "Answer", 2, 30000, HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA)},
    {"a short settings block", "Answer", 3, 30000, HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA)},
    {"hanging up", "Answer", 4, 30000, HRESULT_FROM_WIN32(RPC_S_CALL_FAILED)},
    {"access denied", "BindStatus", 5, 30000, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
};

TEST_F(MigrateSecureMsgTest, AFailingServiceGivesItsStatusAndNoFile)
{
    const std::string secure = secureMessage("secure.wav", 500);
    for (const PeerCase& c : kPeers) {
        // bindTo reads CallTimeout when it makes a binding, so the value has to be written before
        // the new object binds. Writing it in each round also takes the slow case's 1,000 ms back
        // to 30,000.
        ASSERT_TRUE(olvane::setSwitchValue(kSessionKeyClientKey, "CallTimeout", c.callTimeoutMs));
        ASSERT_TRUE(olvane::SessionKeyDaemon::setSwitch(c.name, c.value));
        // A new object has no binding from an earlier case, so the time-out and BindStatus can
        // take effect on it.
        CMigrateSecureMsg* object = new CMigrateSecureMsg;
        EXPECT_EQ(object->DecryptFile(Bstr(secure), Bstr(path("clear.wav"))), c.result) << c.what;
        object->Release();
        // The switch is cleared before the next case, so that two faults are never set together.
        ASSERT_TRUE(olvane::SessionKeyDaemon::setSwitch(c.name, 0));
        EXPECT_EQ(messageFiles(), std::set<std::string>{"secure.wav"}) << c.what;
        // A slow service is still busy with the call it was given up on.
        m_daemon.stop();
        ASSERT_TRUE(m_daemon.start());
    }
    expectNoKeyMaterial(sessionKeyOf(secure));
}

TEST_F(MigrateSecureMsgTest, AnAudioLibraryThatCannotStartIsTriedAgainOnTheNextCall)
{
    const std::string secure = secureMessage("secure.wav", 100);
    const char* switches[] = {"CryptoInitFails", "AudioSealInitFails"};
    for (const char* name : switches) {
        ASSERT_TRUE(olvane::setSwitchValue(kAudioSealSwitchesKey, name, 1));
        EXPECT_EQ(decrypt(secure, path("clear.wav")), E_UNEXPECTED) << name;
        EXPECT_EQ(messageFiles(), std::set<std::string>{"secure.wav"}) << name;
        // Setting the switch back leaves the second round with AudioSealInitFails as its only
        // cause of failure.
        ASSERT_TRUE(olvane::setSwitchValue(kAudioSealSwitchesKey, name, 0));
    }
    // After two failed starts the same object still decrypts, so neither failure was kept as a
    // lasting state.
    EXPECT_EQ(decrypt(secure, path("clear.wav")), S_OK);
}

} // namespace
} // namespace secmsg::test
