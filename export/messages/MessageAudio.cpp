#include "export/messages/MessageAudio.h"
#include "export/messages/StoreCalls.h"

#include "export/base/App.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"

#include "export/services/OlvaneVersion.h"
#include "export/services/Utilities.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/DispatchTable.h"
#include "platform/files/MachineFolder.h"
#include "platform/files/WavLayout.h"
#include "platform/ole/Variant.h"
#include "platform/process/Process.h"
#include "platform/rpc/Rpc.h"
#include "platform/text/Cp1252.h"
#include <QCheckBox>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char* const kModule = "modOlvaneMessages";
constexpr HRESULT kPropertyNotFound = static_cast<HRESULT>(0x8004010F);

void pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void deleteIfThere(const std::string& path)
{
    if (fso::FileExists(path))
        fso::DeleteFile(path);
}

BSTR allocBstr(const std::string& text)
{
    return SysAllocString(platform::utf8ToUtf16(text).c_str());
}

// Why a decryption failed when the program can tell, with its fix: the session-key
// service that could not be reached, by name and socket, and how to start it, since no
// account or password can help then; nothing for another failure, which the run log
// names.
std::string decryptFailureCause(const VbError& e)
{
    if (e.number != static_cast<int32_t>(HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)))
        return {};
    return "The session-key service ZoSessionKeySvr could not be reached at " +
           platform::rpcEndpointPath("ZoSessionKeySvr") +
           ": it is not running. Secure messages cannot be decrypted until it runs: start it as the account that runs "
           "the export (VELKAR_MACHINE=" +
           platform::machineFolder() + " " + App::Path() + "/ZoSessionKeySvr &) and run the export again.";
}

// DecryptFile(in, out) of the secure-message object, called by name.
void callDecryptFile(IDispatch& object, const std::string& in, const std::string& out)
{
    OLECHAR name[] = u"DecryptFile";
    OLECHAR* names[] = {name};
    DISPID id = 0;
    if (FAILED(object.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        throw VbError(438, "Object doesn't support this property or method");
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR; // arguments go in reverse order
    args[1].bstrVal = allocBstr(in);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = allocBstr(out);
    DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 2;
    EXCEPINFO failure;
    const HRESULT hr =
        object.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &failure, nullptr);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    std::string description = "Automation error";
    HRESULT code = hr;
    if (hr == DISP_E_EXCEPTION) {
        if (failure.bstrDescription != nullptr)
            description = platform::utf16ToUtf8(failure.bstrDescription);
        code = failure.scode != 0 ? failure.scode : E_FAIL;
    }
    SysFreeString(failure.bstrSource);
    SysFreeString(failure.bstrDescription);
    SysFreeString(failure.bstrHelpFile);
    if (FAILED(hr))
        throw VbError(static_cast<int32_t>(code), description);
}

enum class JoinOutcome { Joined, NotJoined };

// Runs wavcat of the program folder on the inputs into output, by absolute path and with
// a time limit. A run that does not end in time is ended; a run that did not succeed
// leaves no output behind, so a partial file is never joined.
JoinOutcome runWavcat(const std::vector<std::string>& inputs, const std::string& output)
{
    std::vector<std::string> argv = {App::Path() + "/wavcat"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.push_back(output);
    const DWORD pid = platform::spawnProcess(argv, platform::SpawnOptions{});
    if (pid == 0) {
        LogLine("(error) the program wavcat could not be started to join the parts of a voice message: " + argv[0]);
        return JoinOutcome::NotJoined;
    }
    const DWORD waited = platform::waitForProcess(pid, kWavcatTimeLimitMs);
    if (waited == WAIT_TIMEOUT) {
        platform::terminateProcess(pid);
        platform::waitForProcess(pid, INFINITE);
    }
    pause(200);
    const bool ended = waited == WAIT_OBJECT_0 && platform::exitCodeOf(pid) == 0;
    if (ended && fso::FileExists(output))
        return JoinOutcome::Joined;
    if (fso::FileExists(output))
        fso::DeleteFile(output);
    LogLine(waited == WAIT_TIMEOUT
                ? "(error) wavcat did not end within" + vb::Str(kWavcatTimeLimitMs) +
                      " ms - a part of the voice message is left out of it"
                : "(error) wavcat could not join a part of the voice message - the part is left out of it (exit "
                  "code" +
                      vb::Str(platform::exitCodeOf(pid)) + ")");
    return JoinOutcome::NotJoined;
}

// Why the store gave no audio for a part, from the HRESULT of the copy.
std::string storeReadFailure(HRESULT hr)
{
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
        return "its audio file is missing from the message store";
    case HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK):
        return "its audio file in the message store, or the store's audio folder, is a link";
    case HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE):
        return "its audio file in the message store is not a regular file";
    case HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS):
        return "its audio file in the message store has more than one name, so it may be a file from outside the "
               "store";
    case HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE):
        return "its file name in the message store is too long";
    case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED):
        return "its audio file in the message store cannot be opened or lies outside the store's audio folder";
    default:
        return "its audio could not be read from the message store (error" + vb::Str(hr) + ")";
    }
}

// The layout of the file at path by the one WAV check; NotWav for a file that cannot be
// opened or is no regular file.
platform::WavFault checkWav(const std::string& path, platform::WavLayout& layout)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return platform::WavFault::NotWav;
    struct stat st = {};
    const platform::WavFault fault = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
                                         ? platform::WavFault::NotWav
                                         : platform::readWavLayout(fd, static_cast<uint64_t>(st.st_size), layout);
    ::close(fd);
    return fault;
}

// A line of the message's assembly, naming the message when it is known.
std::string naming(const std::string& line, const MessageAudio& audio)
{
    return audio.strMessageName.empty() ? line : line + " - " + audio.strMessageName;
}

} // namespace

std::string DefaultWorkingFile()
{
    return MessageTempFolder() + "/VELKAR_temp_Message.WAV";
}

AudioOutcome AssembleMessageAudio(IKxTeskMessage* message, MessageAudio& audio)
{
    StatementGuard guard([&audio](const VbError& e) {
        if (e.number != static_cast<int32_t>(kPropertyNotFound))
            LogLine(naming(ErrorLine("(error) ", e, ModuleTail("ExportSubscriberMessages", kModule)), audio));
    });
    const OptionControls& w = optionControls();
    const std::string temp = MessageTempFolder();
    const std::string joined = temp + "/VELKAR_Temp_Compound_Msg_" + strGenerateGUID() + ".WAV";
    const std::string output = temp + "/compound2.wav";
    const std::string beep = App::Path() + "/beep.wav";
    const bool domino = bBackEndIsDomino();
    const bool secureServer = bIsVersionGreaterThanOrEqualTo(5, 0, 0, 0);
    guard([&] { deleteIfThere(joined); });
    audio.iPartCount = 1;

    CKxComPtr<IKxTeskIterator> parts;
    guard([&] {
        IKxTeskAttachments* attachments = nullptr;
        checkStoreCall(vb::Obj(message).get_Attachments(&attachments));
        CKxComPtr<IKxTeskAttachments> held;
        takeReference(held, attachments);
        IKxTeskIterator* iterator = nullptr;
        checkStoreCall(vb::Obj(held).get_Enum(&iterator));
        takeReference(parts, iterator);
    });
    if (!parts)
        return AudioOutcome::Assembled;

    // A part that is not joined: a line naming the message, the part and why.
    const auto leaveOut = [&](int part, const std::string& why) {
        LogLine(
            naming("(error) audio part" + vb::Str(part) + " of the message left out of the backup - " + why, audio));
        ++audio.iPartsLeftOut;
    };
    int part = 0;
    HRESULT next = S_OK;
    for (bool first = true;; first = false) {
        IKxTeskPropertyManager* item = nullptr;
        next = first ? parts->First(&item) : parts->Next(&item);
        CKxComPtr<IKxTeskPropertyManager> attachment;
        takeReference(attachment, item);
        if (next != S_OK) {
            if (FAILED(next))
                guard([&] { checkStoreCall(next); });
            break;
        }

        // 1. Free the working file; a file that stays locked is abandoned for a fresh name.
        guard([&] {
            deleteIfThere(audio.strWorkingFile);
            if (fso::FileExists(audio.strWorkingFile))
                fso::DeleteFile(audio.strWorkingFile);
            if (fso::FileExists(audio.strWorkingFile)) {
                pause(1000);
                LogLine("(error) could not delete temporary message file - another process may have it locked:" +
                        audio.strWorkingFile);
                audio.strWorkingFile = temp + "/VELKAR_Temp_Msg_" + strGenerateGUID() + ".WAV";
            }
        });
        if (!attachment) {
            LogLine("(error) myAttachment set to [nothing] in ExportSubscriberMessages.  Exiting message extraction "
                    "for this user.");
            return AudioOutcome::EndMailbox;
        }
        ++part;
        // Why the part cannot be joined, the first reason found; empty while it can.
        std::string why;
        // Whether the part's audio was found encrypted on the server.
        bool sealed = false;
        HRESULT copyResult = S_OK;
        // 3. The part's audio into the working file.
        const bool copied = guard([&] {
            if (!audio.objStreamAider) {
                IKxStreamAider* aider = nullptr;
                checkStoreCall(CoCreateInstance(CLSID_KxStreamAider, nullptr, CLSCTX_INPROC_SERVER, IID_IKxStreamAider,
                                                reinterpret_cast<void**>(&aider)));
                audio.objStreamAider = aider;
                aider->Release();
            }
            BSTR file = allocBstr(audio.strWorkingFile);
            copyResult = audio.objStreamAider->StreamPropertyToFile(attachment, KXP_ATTACH_STREAM, file);
            SysFreeString(file);
            checkStoreCall(copyResult);
        });
        if (!copied)
            why = storeReadFailure(copyResult);
        // 4, 5. The secure check: an encrypted part leaves a decrypted file.
        const std::string decrypted = temp + "/UnEnCryptedFile_" + strGenerateGUID() + ".wav";
        guard([&] { deleteIfThere(decrypted); });
        const bool includeSecure = w.chkIncludeSecureMessages->isChecked();
        if (secureServer) {
            if (!audio.objSecureMsg) {
                if (includeSecure)
                    LogLine("(error) SecMsgServer.dll did not register properly - cannot check for secure messages "
                            "on export - some messages may be unusable on restore in this case.");
            } else if (fso::FileExists(audio.strWorkingFile)) {
                LogDebug("[debug] checking to see if the wav attachment is encrypted.");
                try {
                    callDecryptFile(*audio.objSecureMsg, audio.strWorkingFile, decrypted);
                } catch (const VbError& e) {
                    LogLine("(error) decrypting message:" + vb::Str(e.number) + e.description);
                    const std::string cause = decryptFailureCause(e);
                    // Said once a run; the run's end repeats it after the count of
                    // messages it left out.
                    if (!cause.empty() && NoteRunCause(cause))
                        LogLine("    " + cause);
                    // Plain audio never fails: the part was encrypted.
                    sealed = true;
                    if (why.empty())
                        why = "its audio is encrypted and could not be decrypted:" + vb::Str(e.number) + e.description;
                    if (!bSilentMode)
                        prompt::MsgBox("Secure path=" + decrypted + (cause.empty() ? "" : "\r\n" + cause));
                }
                LogDebug("[debug] encrypted message check completed.");
            }
        }
        // 6. An encrypted part: the message is secure, and the working file takes the clear audio.
        if (fso::FileExists(decrypted)) {
            audio.bIsSecure = true;
            if (!includeSecure) {
                LogLine("(warning) Message attachment detected as secure however the option to export secure "
                        "messages was not enabled - skipping this message.");
                return AudioOutcome::SkipMessage;
            }
            LogDebug("[debug] message detected as secure, option to include secure messages is enabled - "
                     "continuing.");
            guard([&] {
                deleteIfThere(audio.strWorkingFile);
                fso::CopyFile(decrypted, audio.strWorkingFile, true);
            });
        }
        // 7. Let the window run.
        vb::DoEvents();
        pause(20);
        // 8. Nothing extracted.
        if (!fso::FileExists(audio.strWorkingFile)) {
            LogLine("(warning) file extraction for voice mail wav file produced an empty file.  This could mean the "
                    "voice mail had no wav file attached to it or the wav file itself is malformed.");
            leaveOut(part, why.empty() ? "no audio came out of the message store" : why);
            continue;
        }
        // Only whole, clear WAV audio is joined: a part that failed on the way (its copy
        // cut short, its decryption refused) or whose bytes are no whole WAV file (a text
        // file, a data chunk cut short, an empty file, audio still sealed) is left out.
        platform::WavLayout layout;
        if (why.empty()) {
            const platform::WavFault fault = checkWav(audio.strWorkingFile, layout);
            if (fault == platform::WavFault::Sealed) {
                sealed = true;
                why = "its audio is encrypted and was not decrypted";
            } else if (fault != platform::WavFault::None) {
                why = std::string("not a whole WAV file (") + platform::wavFaultReason(fault) + ")";
            }
        }
        // A message with an encrypted part is a secure message, even when that part is
        // left out: its clear parts are stored as a secure message's audio or not at all.
        if (sealed && !audio.bIsSecure) {
            audio.bIsSecure = true;
            if (!includeSecure) {
                LogLine("(warning) Message attachment detected as secure however the option to export secure "
                        "messages was not enabled - skipping this message.");
                return AudioOutcome::SkipMessage;
            }
        }
        if (!why.empty()) {
            leaveOut(part, why);
            continue;
        }
        if (layout.staleLengths)
            LogLine(naming("(warning) audio part" + vb::Str(part) +
                               " of the message has lengths that do not match its audio - its" +
                               vb::Str(static_cast<int64_t>(layout.dataSize)) +
                               " bytes of audio are taken whole and the lengths corrected",
                           audio));
        if (layout.dataSize == 0)
            LogLine(naming("(warning) audio part" + vb::Str(part) +
                               " of the message holds no audio: its data chunk is empty",
                           audio));
        // 9. The first usable part starts the joined file. It is moved, not copied: the
        // next part is extracted into a fresh working file all the same. A part whose
        // lengths are stale is written anew by wavcat, which sets them.
        if (!fso::FileExists(joined)) {
            bool started = false;
            guard([&] {
                if (!layout.staleLengths) {
                    fso::MoveFile(audio.strWorkingFile, joined);
                    started = true;
                } else if (runWavcat({audio.strWorkingFile}, output) == JoinOutcome::Joined) {
                    fso::MoveFile(output, joined);
                    started = true;
                }
            });
            if (!started)
                leaveOut(part, layout.staleLengths ? "its lengths could not be corrected"
                                                   : "it could not be copied into the message's audio");
            continue;
        }
        // 10. Join: on Domino the parts follow in order, on Exchange each goes in front.
        bool joinedPart = false;
        guard([&] {
            const std::vector<std::string> inputs = domino
                                                        ? std::vector<std::string>{joined, beep, audio.strWorkingFile}
                                                        : std::vector<std::string>{audio.strWorkingFile, beep, joined};
            if (runWavcat(inputs, output) == JoinOutcome::Joined) {
                fso::MoveFile(output, joined);
                ++audio.iPartCount;
                joinedPart = true;
            }
        });
        if (!joinedPart)
            leaveOut(part, "it could not be joined to the other parts");
    }
    LogDebug("[debug] stream file attachment processing complete");
    // The joined audio becomes the working file (a single part comes back to where it was
    // extracted, unchanged). Without it no part was whole: what the working file holds is
    // the last part's bytes, left out, and nothing of the message is stored.
    guard([&] {
        if (fso::FileExists(joined))
            fso::MoveFile(joined, audio.strWorkingFile);
        else
            deleteIfThere(audio.strWorkingFile);
    });
    return AudioOutcome::Assembled;
}
