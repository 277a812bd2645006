// Secure messages on a demo machine: a recording sealed by the demo builder (and by the
// tool sealwav) decrypts through the registered SecMsgServer with keys from the running
// session-key daemon, back to its samples.

#include "demo/DemoSecureMessages.h"
#include "SecMsgServer/SecMsgServer.h"
#include "demo/DemoServers.h"
#include "platform/com/ComRuntime.h"
#include "platform/olvane/AudioSeal.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"
#include "tools/testing/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace olvane::test;

// Gives each test its own machine folder with a key store, a registered SecMsgServer and a running
// key daemon. The folder is declared before the daemon, so it is destroyed after it.
class DemoSecureMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The key store and settings are written before the daemon starts, and the server is
        // registered before a test asks COM for it.
        demo::writeSessionKeyService();
        demo::registerServerLibrary(VELKAR_PROGRAM_DIR, "SecMsgServer.so");
        ASSERT_TRUE(m_daemon.start());
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override
    {
        // Unused server libraries are unloaded while COM is still initialised.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // The samples SecMsgServer decrypts the secure file to.
    std::optional<std::vector<int16_t>> decrypted(const std::string& secure)
    {
        // Uses EXPECT throughout because the ASSERT macros return without a value and do not
        // compile in a function that returns one. A missing object therefore needs its own check
        // below.
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"MigrateSecureMsg.MigrateSecureMsg.1", &clsid), S_OK);
        IMigrateSecureMsg* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMigrateSecureMsg,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        if (object == nullptr)
            return std::nullopt;
        const std::string clear = m_machine.file("clear.wav");
        BSTR in = SysAllocString(platform::utf8ToUtf16(secure).c_str());
        // Despite its name this is an input too: the path the clear file is written to. The caller
        // frees both strings after the call.
        BSTR out = SysAllocString(platform::utf8ToUtf16(clear).c_str());
        EXPECT_EQ(object->DecryptFile(in, out), S_OK);
        SysFreeString(in);
        SysFreeString(out);
        object->Release();
        return wavSamples(readFile(clear));
    }

    platform::TempMachineFolder m_machine;
    olvane::SessionKeyDaemon m_daemon;
};

TEST_F(DemoSecureMessagesTest, ASealedRecordingDecryptsThroughTheRegisteredServer)
{
    // testSamples has to give the same samples for the same count, since the expected value is
    // made by a second call.
    writeFile(m_machine.file("greeting.wav"), wavBytes(testSamples(16000)));
    demo::sealDemoWav(m_machine.file("greeting.wav"), m_machine.file("greeting.secure.wav"));
    EXPECT_EQ(decrypted(m_machine.file("greeting.secure.wav")), testSamples(16000));
}

TEST_F(DemoSecureMessagesTest, ARebuildKeepsASealOnlyWhenItStillOpensToTheSameRecording)
{
    writeFile(m_machine.file("other.wav"), wavBytes(testSamples(500)));
    demo::sealDemoWav(m_machine.file("other.wav"), m_machine.file("other.secure.wav"));
    writeFile(m_machine.file("part.wav"), wavBytes(testSamples(3000)));
    demo::sealDemoWav(m_machine.file("part.wav"), m_machine.file("earlier.secure.wav"));
    // The reference for "kept": a new seal uses a new session key and so differs in its bytes,
    // even for the same recording.
    const std::vector<BYTE> earlier = readFile(m_machine.file("earlier.secure.wav"));
    std::vector<BYTE> altered = earlier;
    // Flips the lowest bit of one byte near the end of the file, leaving its length as it was.
    altered[altered.size() - 20] ^= 1;
    struct Case
    {
        const char* what;
        std::optional<std::vector<BYTE>> before; // none: no file
        bool kept;
    };
    // Only the first case may keep its file. The second opens without trouble but to 500 samples
    // instead of 3000, which shows that opening alone is not enough; the clear recording matches
    // in content but is not encrypted.
    const Case kCases[] = {
        {"the seal of the same recording", earlier, true},
        {"the seal of another recording", readFile(m_machine.file("other.secure.wav")), false},
        {"a seal with an altered sample", altered, false},
        {"the recording in clear", wavBytes(testSamples(3000)), false},
        {"no file", std::nullopt, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string secure = m_machine.file("part.secure.wav");
        // Removes what the case before left behind, so that "no file" really starts without one.
        std::filesystem::remove(secure);
        if (c.before)
            writeFile(secure, *c.before);
        demo::sealDemoWavUnlessSealed(m_machine.file("part.wav"), secure);
        EXPECT_EQ(readFile(secure) == earlier, c.kept);
        // Holds for every case: whether kept or sealed anew, the file must open to the samples of
        // part.wav.
        EXPECT_EQ(decrypted(secure), testSamples(3000));
    }
}

TEST_F(DemoSecureMessagesTest, SealwavMakesASecureMessageOrNothing)
{
    writeFile(m_machine.file("name.wav"), wavBytes(testSamples(900)));
    const std::string sealwav = SEALWAV;
    EXPECT_EQ(tools::runProgram({sealwav, m_machine.file("name.wav"), m_machine.file("name.secure.wav")}).exitCode, 0);
    EXPECT_EQ(decrypted(m_machine.file("name.secure.wav")), testSamples(900));

    // A hundred times the letter x has no WAV header, so the tool must refuse it with exit code 1
    // and say why.
    writeFile(m_machine.file("noise.wav"), std::vector<BYTE>(100, 'x'));
    const tools::ProgramResult refused =
        tools::runProgram({sealwav, m_machine.file("noise.wav"), m_machine.file("noise.secure.wav")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("no plain WAV"), std::string::npos) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(m_machine.file("noise.secure.wav")));
    // The refusal must leave neither the secure file nor a partial one with the ending ".sealing".
    EXPECT_FALSE(std::filesystem::exists(m_machine.file("noise.secure.wav.sealing")));
}

} // namespace
