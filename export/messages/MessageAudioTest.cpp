// The audio of one demo message as one WAV file: parts copied out of the store, joined
// with wavcat around the separator in the back end's order, and each failure of a part.

#include "export/messages/MessageAudio.h"
#include "export/services/Utilities.h"

#include "SecMsgServer/SecMsgServer.h"
#include "demo/DemoSecureMessages.h"
#include "demo/DemoServers.h"
#include "demo/MessageStoreWriter.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/RunLog.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/MessageStoreTestFixture.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"

#include "platform/com/ComRuntime.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include <QCheckBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace olvane::test;

namespace {

// Eight times the length of the 50-sample separator, so a lost or doubled piece shows in the
// length: three parts with two separators give 3 * 400 + 2 * 50 = 1300 samples.
constexpr size_t kPartSamples = 400;

// Every sample of a part has the same value, so a joined file shows by its values alone which part
// lies where.
std::vector<int16_t> tone(int16_t value, size_t count = kPartSamples)
{
    return std::vector<int16_t>(count, value);
}

// Runs the assembly against a store on disk and the real wavcat, and keeps one MessageAudio for
// the whole test, as the mailbox export does for a mailbox.
class MessageAudioTest : public MessageStoreTestFixture
{
protected:
    void SetUp() override
    {
        MessageStoreTestFixture::SetUp();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        registerLibraries({"KxTeskManager.so", "StreamAid.so"});
        // The assembly starts wavcat by its path in the program folder. A copy is used so that a
        // test can remove it.
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/wavcat", programFolder + "/wavcat");
        // The value 7 is used by no part, so a separator cannot be mistaken for audio of the
        // message.
        writeFile(programFolder + "/beep.wav", wavBytes(tone(7, 50)));
        // AssembleMessageAudio writes into this folder but does not create it.
        fs::create_directory(MessageTempFolder());
        audio.strWorkingFile = DefaultWorkingFile();
        strLogFilePath = programFolder + "/run.log";
        OpenLogFile(strLogFilePath);
    }
    void TearDown() override
    {
        // Releases the stream-copy and secure-message objects before the base fixture is taken
        // down.
        audio = MessageAudio{};
        MessageStoreTestFixture::TearDown();
    }

    // The stream is a temporary, so the file is closed when the statement ends and can be read at
    // once. An existing file is replaced.
    static void writeFile(const std::string& path, const std::vector<BYTE>& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The back end decides the order of the join, so this must be called before the assembly.
    static void useBackEnd(const char* connector)
    {
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\SystemParameters\\1.0");
        SetRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID", kRegistryText,
                         db::Value(std::string(connector)));
    }

    // A store with one message whose parts are the given files of the audio folder.
    static void storeMessage(CKxComPtr<IKxTeskMessage>& message, const std::vector<std::string>& files)
    {
        {
            // The writer has a block of its own: the message is committed and the writer gone
            // before the session below reads the store.
            demo::MessageStoreWriter writer(platform::machinePath(olvane::kMessageStoreManifest));
            const int64_t ann = writer.addMailbox({0, "ann", "DIR-ANN-0001", "Ann Lee", 1});
            std::vector<olvane::StoreAudioPart> parts;
            // Only the names are recorded here. A name without a file, such as gone.wav, still
            // becomes a part, and its absence shows when the audio is copied.
            for (const std::string& file : files)
                parts.push_back({file});
            writer.addMessage(ann, std::nullopt, "parts", {{KXP_MEDIA_TYPE, int64_t{2}}}, parts);
            writer.commit();
        }
        CKxComPtr<IKxTeskManager> manager;
        EXPECT_EQ(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKxTeskManager,
                                   reinterpret_cast<void**>(&manager)),
                  S_OK);
        CKxComPtr<IKxTeskSession> session;
        EXPECT_EQ(manager->CreateTeskSession(&session), S_OK);
        EXPECT_EQ(session->Logon(), S_OK);
        CKxComPtr<IKxTeskMailUser> user;
        EXPECT_EQ(session->get_CurrentUser(&user), S_OK);
        CKxComPtr<IKxTeskInbox> inbox;
        CKxComPtr<IKxTeskIterator> messages;
        CKxComPtr<IKxTeskPropertyManager> item;
        EXPECT_EQ(user->get_Inbox(&inbox), S_OK);
        EXPECT_EQ(inbox->get_All(&messages), S_OK);
        EXPECT_EQ(messages->First(&item), S_OK);
        // Lets go of a message the caller still holds before QueryInterface stores the new
        // pointer, whose reference then belongs to the caller.
        message = nullptr;
        EXPECT_EQ(item->QueryInterface(IID_IKxTeskMessage, reinterpret_cast<void**>(&message)), S_OK);
    }

    // An optional without a value equals no vector, so a result that could not be read fails the
    // comparison instead of passing as empty audio.
    std::optional<std::vector<int16_t>> workingSamples() const
    {
        const std::string bytes = readFile(audio.strWorkingFile);
        return wavSamples(std::vector<BYTE>(bytes.begin(), bytes.end()));
    }

    // AssembleMessageAudio sets iPartCount back to 1 at its start, but leaves bIsSecure and
    // iPartsLeftOut as they are. Cases that share this object see what earlier ones left there.
    MessageAudio audio;
};

std::vector<int16_t> concat(const std::vector<std::vector<int16_t>>& pieces)
{
    std::vector<int16_t> all;
    for (const auto& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// On Exchange each new part goes in front: after p2 the file reads 200, 7, 100, and after p3 it
// reads 300, 7, 200, 7, 100. On Domino the same steps append and give 100, 7, 200, 7, 300.
TEST_F(MessageAudioTest, PartsAreJoinedAroundTheSeparatorInTheBackEndsOrder)
{
    std::filesystem::create_directories(platform::machinePath(olvane::kMessageStoreAudioFolder));
    for (int i = 1; i <= 3; ++i)
        writeFile(olvane::audioFilePath("p" + std::to_string(i) + ".wav"),
                  wavBytes(tone(static_cast<int16_t>(i * 100))));
    const auto beep = tone(7, 50);
    struct Case
    {
        const char* connector;
        std::vector<std::string> files;
        std::vector<int16_t> samples;
        // The expected iPartCount. The value 2 also marks the case with the missing file, and the
        // checks below depend on no other case having it.
        int parts;
    };
    const std::vector<Case> cases = {
        {"KXDsDomino.KxIDCDomino.1", {"p1.wav"}, tone(100), 1},
        {"KXDsDomino.KxIDCDomino.1",
         {"p1.wav", "p2.wav", "p3.wav"},
         concat({tone(100), beep, tone(200), beep, tone(300)}),
         3},
        {"KXDsExchange.KxIDCExchange.1",
         {"p1.wav", "p2.wav", "p3.wav"},
         concat({tone(300), beep, tone(200), beep, tone(100)}),
         3},
        // A part whose audio the store lacks is left out with the warning; the others are joined.
        {"KXDsDomino.KxIDCDomino.1", {"p1.wav", "gone.wav", "p3.wav"}, concat({tone(100), beep, tone(300)}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connector + std::string(" ") + std::to_string(c.files.size()));
        useBackEnd(c.connector);
        CKxComPtr<IKxTeskMessage> message;
        storeMessage(message, c.files);
        // The assembly may have replaced the name with a fresh one when a file could not be
        // deleted, so each case starts from the default again.
        audio.strWorkingFile = DefaultWorkingFile();
        // The counters run on from case to case, so only their growth is compared.
        const int warnings = lWarningCount;
        const int errors = lErrorCount;
        EXPECT_EQ(AssembleMessageAudio(message, audio), AudioOutcome::Assembled);
        EXPECT_EQ(workingSamples(), c.samples);
        EXPECT_EQ(audio.iPartCount, c.parts);
        EXPECT_FALSE(audio.bIsSecure);
        // The store's failure to give the missing part is an error line, then the warning,
        // then the line that leaves the part out.
        EXPECT_EQ(lWarningCount - warnings, c.parts == 2 ? 1 : 0);
        EXPECT_EQ(lErrorCount - errors, c.parts == 2 ? 2 : 0);
        // This is the total over all cases so far, not a difference. It holds because the case
        // that leaves a part out is the last one; a case added after it would start from 1.
        EXPECT_EQ(audio.iPartsLeftOut, c.parts == 2 ? 1 : 0);
        if (c.parts == 2) {
            // Parts are numbered as the store lists them, left out or not: gone.wav is part 2 and
            // p3.wav stays part 3, although only two parts are joined.
            EXPECT_EQ(logLinesWith("(error) audio part 2 of the message left out of the backup - its audio file is "
                                   "missing from the message store")
                          .size(),
                      1u)
                << logText();
        }
        // Only the working file stays in the temporary folder.
        std::vector<std::string> left;
        // A leftover would be a joined file not moved back to the working name, or a compound2.wav
        // not moved onto the joined file.
        for (const auto& entry : fs::directory_iterator(MessageTempFolder()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"VELKAR_temp_Message.WAV"});
    }
}

// The first part is moved into place without wavcat, so it survives both failures and the message
// is still assembled from it.
TEST_F(MessageAudioTest, AJoinThatFailsLeavesItsPartOutWithAnErrorLine)
{
    std::filesystem::create_directories(platform::machinePath(olvane::kMessageStoreAudioFolder));
    useBackEnd("KXDsDomino.KxIDCDomino.1");
    writeFile(olvane::audioFilePath("p1.wav"), wavBytes(tone(100)));
    writeFile(olvane::audioFilePath("p2.wav"), wavBytes(tone(200)));
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        const char* line;
    };
    // The order matters, because the damage is not undone. With wavcat removed first, the
    // separator case would fail at the start of the program and never reach exit code 2. The
    // second line stops at the colon because the path of wavcat follows it.
    const std::vector<Case> cases = {
        {"the separator is no WAV file", [&] { std::ofstream(programFolder + "/beep.wav") << "noise"; },
         "(error) wavcat could not join a part of the voice message - the part is left out of it (exit code 2)"},
        {"wavcat is missing", [&] { fs::remove(programFolder + "/wavcat"); },
         "(error) the program wavcat could not be started to join the parts of a voice message: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        CKxComPtr<IKxTeskMessage> message;
        storeMessage(message, {"p1.wav", "p2.wav"});
        audio.strWorkingFile = DefaultWorkingFile();
        const int errors = lErrorCount;
        const std::string leftOut =
            "(error) audio part 2 of the message left out of the backup - it could not be joined to the other parts";
        // Both cases write this same line into one log, so the earlier ones are subtracted. The
        // line in c.line differs per case and is expected exactly once.
        const size_t partsLeftOut = logLinesWith(leftOut).size();
        EXPECT_EQ(AssembleMessageAudio(message, audio), AudioOutcome::Assembled);
        EXPECT_EQ(workingSamples(), tone(100));
        EXPECT_EQ(audio.iPartCount, 1);
        // Why wavcat failed, and the part left out.
        EXPECT_EQ(lErrorCount - errors, 2);
        EXPECT_EQ(logLinesWith(c.line).size(), 1u) << logText();
        EXPECT_EQ(logLinesWith(leftOut).size() - partsLeftOut, 1u) << logText();
        // A failed run must leave no output, or a partial file could be taken for a joined one.
        EXPECT_FALSE(fs::exists(MessageTempFolder() + "/compound2.wav"));
    }
}

// Secure parts: one encrypted part among clear ones makes the message secure and its
// audio all clear; with the option clear such a message is skipped; without the
// secure-message object each part logs the registration error; before 5.0 nothing is
// decrypted. An encrypted part that is not decrypted is left out, and still makes the
// message secure, so its clear parts are stored as a secure message's.
TEST_F(MessageAudioTest, EncryptedPartsAreDecryptedOnlyWhereTheyMayBe)
{
    demo::writeSessionKeyService();
    demo::registerServerLibrary(VELKAR_PROGRAM_DIR, "SecMsgServer.so");
    // Decryption gets its session key from this service, so it has to run before the first case
    // and stay up until the last.
    olvane::SessionKeyDaemon daemon;
    ASSERT_TRUE(daemon.start());
    useBackEnd("KXDsDomino.KxIDCDomino.1");
    std::filesystem::create_directories(platform::machinePath(olvane::kMessageStoreAudioFolder));
    writeFile(olvane::audioFilePath("p1.wav"), wavBytes(tone(100)));
    // The clear original lies outside the audio folder; the store gets only its sealed form, as
    // p2.wav.
    writeFile(programFolder + "/clear2.wav", wavBytes(tone(200)));
    demo::sealDemoWav(programFolder + "/clear2.wav", olvane::audioFilePath("p2.wav"));
    const std::string registrationError = "(error) SecMsgServer.dll did not register properly - cannot check for "
                                          "secure messages on export - some messages may be unusable on restore in "
                                          "this case.";
    const std::string skipped = "(warning) Message attachment detected as secure however the option to export "
                                "secure messages was not enabled - skipping this message.";
    struct Case
    {
        const char* name;
        bool option;
        bool object;
        int16_t major;
        AudioOutcome outcome;
        bool secure;
        bool clearAudio;
        // One line for each part, clear or encrypted, since the missing object is noticed before
        // the audio is looked at: two parts give 2.
        size_t registrationErrors;
        size_t skippedLines;
    };
    // In the last two cases nothing tries to decrypt p2.wav. The WAV check finds it sealed, which
    // makes the message secure and leaves the part out.
    const std::vector<Case> cases = {
        {"option ticked", true, true, 5, AudioOutcome::Assembled, true, true, 0, 0},
        {"option clear", false, true, 5, AudioOutcome::SkipMessage, true, false, 0, 1},
        {"no secure-message object", true, false, 5, AudioOutcome::Assembled, true, false, 2, 0},
        {"a server before 5.0", true, true, 4, AudioOutcome::Assembled, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The line counts below are absolute, so each case needs a log of its own.
        OpenLogFile(strLogFilePath);
        iServerVersionMajor = c.major;
        optionControls().chkIncludeSecureMessages->setChecked(c.option);
        // A new object is needed because bIsSecure is never reset, and because the case without a
        // secure-message object would otherwise inherit the one of the case before.
        audio = MessageAudio{};
        audio.strWorkingFile = DefaultWorkingFile();
        if (c.object) {
            IMigrateSecureMsg* object = nullptr;
            ASSERT_EQ(CoCreateInstance(CLSID_MigrateSecureMsg, nullptr, CLSCTX_INPROC_SERVER, IID_IMigrateSecureMsg,
                                       reinterpret_cast<void**>(&object)),
                      S_OK);
            audio.objSecureMsg = object;
            // audio holds a reference of its own, so the one from the creation is given back.
            object->Release();
        }
        CKxComPtr<IKxTeskMessage> message;
        storeMessage(message, {"p1.wav", "p2.wav"});
        EXPECT_EQ(AssembleMessageAudio(message, audio), c.outcome);
        EXPECT_EQ(audio.bIsSecure, c.secure);
        EXPECT_EQ(logLinesWith(registrationError).size(), c.registrationErrors);
        EXPECT_EQ(logLinesWith(skipped).size(), c.skippedLines);
        if (c.clearAudio) {
            EXPECT_EQ(workingSamples(), concat({tone(100), tone(7, 50), tone(200)}));
        }
        // A skipped message returns before the joined file is moved back, so that file and the
        // decrypted one are still here.
        for (const auto& entry : fs::directory_iterator(MessageTempFolder()))
            fs::remove(entry.path());
    }
    // The secure-message object is released while the daemon still runs. TearDown would be too
    // late, as the daemon ends with this test body.
    audio = MessageAudio{};
}

} // namespace
