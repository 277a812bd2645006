#pragma once
// For tests that need the server's stand-in components as real peers: registering a
// server library of the program folder with the regsvr32 replacement in the current
// machine folder, and a small message store of five mailboxes written into it.

#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/win/MachineFolder.h"
#include "platform/win/Process.h"
#include "platform/win/Registry.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace olvane {

// Runs regsvr32 /s (or /u /s) on the library of the program folder; true when it worked.
inline bool registerProgramLibrary(const std::string& library, bool unregister = false)
{
    const std::string program = VELKAR_PROGRAM_DIR;
    std::vector<std::string> args = {program + "/regsvr32", "/s", program + "/" + library};
    if (unregister)
        args.insert(args.begin() + 1, "/u");
    const DWORD pid = platform::spawnProcess(args);
    return pid != 0 && platform::waitForProcess(pid, 30000) == WAIT_OBJECT_0 && platform::exitCodeOf(pid) == 0;
}

// A text value of a key below HKEY_CLASSES_ROOT (name empty: the default value); nothing
// when the key or value is missing.
inline std::optional<std::string> classesRootText(const std::string& path, const std::string& name = {})
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char text[1024] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(text);
}

// Whether a key below HKEY_CLASSES_ROOT exists.
inline bool classesRootHas(const std::string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Bytes 0, 1, 2, ... (mod 251) of the given length: audio whose every block differs.
inline std::vector<char> patternBytes(size_t length, int seed = 0)
{
    std::vector<char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i + static_cast<size_t>(seed)) % 251);
    return bytes;
}

inline std::string audioFilePath(const std::string& file)
{
    return platform::machinePath(kMessageStoreAudioFolder) + "/" + file;
}

inline void writeAudioFile(const std::string& file, const std::vector<char>& bytes)
{
    std::filesystem::create_directories(platform::machinePath(kMessageStoreAudioFolder));
    std::ofstream(audioFilePath(file), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The small store: "ann" (five messages), "bob", two mailboxes "dup" with different
// directory ids, and "admin" of type 3.
//   ann 1: voice, new, urgent, from bob, one part "a1.wav" of 2,500 bytes
//   ann 2: voice, saved, private, from an outside caller, parts "a2a.wav" (1,000) and "a2b.wav" (999)
//   ann 3: a fax (media type 1), no audio
//   ann 4: voice, new, one part whose file is missing
//   ann 5: voice, new, no audio and no properties but its types
struct SmallStore
{
    int64_t ann = 0;
    int64_t bob = 0;
    std::vector<int64_t> annMessages;
};

inline SmallStore writeSmallStore()
{
    SmallStore store;
    MessageStoreWriter writer(platform::machinePath(kMessageStoreManifest));
    store.ann = writer.addMailbox({0, "ann", "DIR-ANN-0001", "Ann Lee", 1});
    store.bob = writer.addMailbox({0, "bob", "DIR-BOB-0002", "Bob Roe", 1});
    writer.addMailbox({0, "dup", "DIR-DUP-0003", "Dup One", 1});
    writer.addMailbox({0, "DUP", "DIR-DUP-0004", std::nullopt, 1});
    writer.addMailbox({0, "admin", std::nullopt, "Administrator", 3});
    auto voice = [](bool read, LONG priority, LONG sensitivity) {
        return std::vector<StoreProperty>{{KXP_MEDIA_TYPE, int64_t{2}},
                                          {KXP_MESSAGE_TYPE, int64_t{3}},
                                          {KXP_READ, int64_t{read ? 1 : 0}},
                                          {KXP_PRIORITY, int64_t{priority}},
                                          {KXP_SENSITIVITY, int64_t{sensitivity}},
                                          {KXP_ARRIVAL_TIME, 45000.5},
                                          {KXP_MESSAGE_ID, std::string("MSG-") + (read ? "S" : "N")},
                                          {KXP_HAS_UNKNOWN_SENDER, int64_t{0}}};
    };
    writeAudioFile("a1.wav", patternBytes(2500, 1));
    writeAudioFile("a2a.wav", patternBytes(1000, 2));
    writeAudioFile("a2b.wav", patternBytes(999, 3));
    store.annMessages.push_back(writer.addMessage(store.ann, store.bob, "Call me", voice(false, 2, 0), {{"a1.wav"}}));
    std::vector<StoreProperty> outside = voice(true, 1, 1);
    outside.push_back({KXP_HAS_UNKNOWN_SENDER, int64_t{1}});
    outside.erase(outside.begin() + 7);
    outside.push_back({KXP_CALLER_ANI, std::string("5551234")});
    store.annMessages.push_back(
        writer.addMessage(store.ann, std::nullopt, std::nullopt, outside, {{"a2a.wav"}, {"a2b.wav"}}));
    store.annMessages.push_back(writer.addMessage(store.ann, store.bob, "Fax",
                                                  {{KXP_MEDIA_TYPE, int64_t{1}}, {KXP_MESSAGE_TYPE, int64_t{3}}}, {}));
    store.annMessages.push_back(writer.addMessage(store.ann, store.bob, "Lost", voice(false, 1, 0), {{"gone.wav"}}));
    store.annMessages.push_back(writer.addMessage(store.ann, store.bob, "Silent",
                                                  {{KXP_MEDIA_TYPE, int64_t{2}}, {KXP_MESSAGE_TYPE, int64_t{3}}}, {}));
    writer.commit();
    return store;
}

} // namespace olvane
