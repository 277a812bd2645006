/*
 * Answers RPC calls that hand out settings and turn a key header into a session key. dispatch
 * checks the caller, passes the request to bind or decryptSessionKeys, lets wrongAnswer alter the
 * reply and logs the outcome. The handlers rely on a status that starts at 0, and
 * decryptSessionKeys goes on to its next step only while it is still 0. Settings and test switches
 * are read from the registry at each use. Calls share the key store without a lock, so it must not
 * change while they run.
 */
#include "platform/olvane/SessionKeyService.h"

#include "platform/files/MachineFolder.h"
#include "platform/fs/Env.h"
#include "platform/kernel/LittleEndian.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/ZoSessionKeyWire.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace olvane {
namespace {

constexpr error_status_t kAccessDenied = 5;
constexpr error_status_t kInvalidParameter = 87;
constexpr error_status_t kInsufficientBuffer = 122;
// Stands for a missing DecryptFailures value, which must differ from a stored 0: absent fails
// every call, 0 fails none. A stored 0xFFFFFFFF reads as absent too.
constexpr DWORD kAbsent = 0xFFFFFFFF;

DWORD setting(const char* name, DWORD fallback)
{
    return optionalSwitchValue(kZoSessionKeySvrKey, name).value_or(fallback);
}

DWORD testSwitch(const char* name, DWORD fallback = 0)
{
    return optionalSwitchValue(kZoSessionKeySvrSwitchesKey, name).value_or(fallback);
}

// The service's settings block.
CountedArray settingsBlock()
{
    CountedArray config;
    config.count = kSessionKeySettingsSize;
    config.present = true;
    config.bytes.assign(kSessionKeySettingsSize, 0);
    // Little-endian fields lie at offsets 0, 8 and 12 and a flag byte at 4; bytes 5 to 7 stay
    // zero. A non-zero MixedMode of whatever size is sent as 1.
    platform::setLe32(config.bytes.data(), setting("NumServers", 1));
    config.bytes[4] = setting("MixedMode", 0) != 0 ? 1 : 0;
    platform::setLe32(config.bytes.data() + 8, setting("ClearSessionKeySize", sizeof(SessionKey)));
    platform::setLe32(config.bytes.data() + 12, setting("UserInfoSize", 0));
    return config;
}

bool isSettingsBlock(const CountedArray& config)
{
    return config.present && config.count == kSessionKeySettingsSize;
}

void writeLogLine(const std::string& procedure, error_status_t status)
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm local{};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", localtime_r(&now, &local));
    const std::string line = std::string(stamp) + "\t" + procedure + "\t" + std::to_string(status) + "\n";
    const int fd = platform::fs::env().openForWriting(platform::machinePath(kZoSessionKeySvrLog),
                                                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // A log line that cannot be written changes no answer.
    platform::fs::env().writeAll(fd, line.data(), line.size());
    ::close(fd);
}

platform::RpcAnswer replyWith(std::vector<BYTE> body)
{
    platform::RpcAnswer answer;
    answer.body = std::move(body);
    return answer;
}

// The answer a switched-on wrong answer replaces a reply with; the reply otherwise.
platform::RpcAnswer wrongAnswer(platform::RpcAnswer reply)
{
    switch (static_cast<SessionKeyAnswer>(testSwitch("Answer"))) {
    case SessionKeyAnswer::Garbage:
        return replyWith({0xDE, 0xAD, 0xBE, 0xEF, 0x01});
    case SessionKeyAnswer::HangUp:
        reply.hangUp = true;
        return reply;
    // KeyBeyondBuffer and ShortSettings need nothing here: the handlers have already built them
    // into the reply.
    default:
        return reply;
    }
}

} // namespace

platform::RpcAnswer SessionKeyService::dispatch(const platform::RpcCaller& caller, ULONG procNum,
                                                const std::vector<BYTE>& request)
{
    error_status_t status = 0;
    platform::RpcAnswer answer;
    std::string procedure;
    if (procNum == kZoSessionKeyBind || procNum == kZoSessionKeyDecryptSessionKeys) {
        // The wait comes before the account check, so refused callers are delayed as well.
        if (const DWORD delay = testSwitch("ReplyDelay"))
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        procedure = procNum == kZoSessionKeyBind ? "Bind" : "DecryptSessionKeys";
        if (caller.uid != ::geteuid() && caller.uid != 0) {
            status = kAccessDenied;
            answer = procNum == kZoSessionKeyBind ? replyWith(encodeBindReply({status, {}}))
                                                  : replyWith(encodeDecryptReply({status, {}, {}, {}}));
        } else {
            answer = procNum == kZoSessionKeyBind ? bind(request, &status) : decryptSessionKeys(request, &status);
        }
        answer = wrongAnswer(std::move(answer));
    } else {
        procedure = "Procedure " + std::to_string(procNum);
        status = static_cast<error_status_t>(RPC_S_PROCNUM_OUT_OF_RANGE);
        answer.status = RPC_S_PROCNUM_OUT_OF_RANGE;
    }
    // An RPC failure replaces the status for the log: bind returns RPC_X_BAD_STUB_DATA with
    // *status still 0, and without this step the line would record success.
    if (answer.status != RPC_S_OK)
        status = static_cast<error_status_t>(answer.status);
    writeLogLine(procedure, status);
    return answer;
}

platform::RpcAnswer SessionKeyService::bind(const std::vector<BYTE>& request, error_status_t* status)
{
    BindMessage message;
    if (!decodeBindRequest(request, &message))
        return platform::RpcAnswer{RPC_X_BAD_STUB_DATA, {}, {}, false};
    // A switched status wins over the size check. On either failure the caller's own block stays
    // in message instead of the service's.
    if (const DWORD switched = testSwitch("BindStatus"))
        *status = switched;
    else if (!isSettingsBlock(message.config))
        *status = kInvalidParameter;
    else
        message.config = settingsBlock();
    message.status = *status;
    // The assignment inside the call keeps the count and the byte length equal at 8.
    if (static_cast<SessionKeyAnswer>(testSwitch("Answer")) == SessionKeyAnswer::ShortSettings)
        message.config.bytes.resize(message.config.count = 8);
    return replyWith(encodeBindReply(message));
}

platform::RpcAnswer SessionKeyService::decryptSessionKeys(const std::vector<BYTE>& request, error_status_t* status)
{
    DecryptMessage message;
    if (!decodeDecryptRequest(request, &message))
        return platform::RpcAnswer{RPC_X_BAD_STUB_DATA, {}, {}, false};
    SessionKey key{};
    if (const DWORD switched = testSwitch("DecryptStatus")) {
        // Each counted failure goes to one call, also when calls come at once.
        std::lock_guard lock(m_countdown);
        // The value is read and written back under one lock, or two calls could both see 1 and
        // both fail. Starting from 2, one call fails and leaves 1, the next fails and leaves 0,
        // and later calls go on to open the header.
        const DWORD failures = testSwitch("DecryptFailures", kAbsent);
        if (failures == kAbsent)
            *status = switched;
        else if (failures > 0) {
            setSwitchValue(kZoSessionKeySvrSwitchesKey, "DecryptFailures", failures - 1);
            *status = switched;
        }
    }
    if (*status == 0 && message.headers.empty())
        *status = kInvalidParameter;
    if (*status == 0)
        *status =
            static_cast<error_status_t>(m_store.openKeyHeader(message.headers.data(), message.headers.size(), &key));
    // Tested after the header is opened, so a bad header is reported as such even when the buffer
    // is too small. Room for exactly 32 bytes is enough.
    if (*status == 0 && (!message.key.present || message.key.count < key.size()))
        *status = kInsufficientBuffer;
    if (*status == 0) {
        DWORD count = static_cast<DWORD>(key.size());
        // An offered room of 32 gives a count of 48: the 32 key bytes followed by 16 zeros. The
        // room check above keeps count at 32 or more, so the copy below stays inside bytes.
        if (static_cast<SessionKeyAnswer>(testSwitch("Answer")) == SessionKeyAnswer::KeyBeyondBuffer)
            count = message.key.count + 16;
        message.key.count = count;
        message.key.bytes.assign(count, 0);
        std::copy(key.begin(), key.end(), message.key.bytes.begin());
        message.config = settingsBlock();
        if (static_cast<SessionKeyAnswer>(testSwitch("Answer")) == SessionKeyAnswer::ShortSettings)
            message.config.bytes.resize(message.config.count = 8);
    }
    OPENSSL_cleanse(key.data(), key.size());
    message.status = *status;
    // Drops the request's headers before encoding, so they cannot go back in the reply.
    message.headers.clear();
    std::vector<BYTE> body = encodeDecryptReply(message);
    OPENSSL_cleanse(message.key.bytes.data(), message.key.bytes.size());
    return replyWith(std::move(body));
}

} // namespace olvane
