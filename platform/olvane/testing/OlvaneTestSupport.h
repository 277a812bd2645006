#pragma once
// For tests that need the server's stand-in components as real peers: registering a
// server library of the program folder with the regsvr32 replacement in the current
// machine folder, a small message store of five mailboxes written into it, and the ways
// a test damages a store's manifest.

#include "demo/MessageStoreWriter.h"
#include "platform/files/MachineFolder.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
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
    demo::MessageStoreWriter writer(platform::machinePath(kMessageStoreManifest));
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

// Counts one more change in the header of the open manifest, as a writer's commit does, so
// that a reader that holds it open reads its pages anew instead of from its cache.
inline void bumpManifestChangeCounter(std::fstream& file)
{
    unsigned char counter[4] = {};
    file.seekg(24);
    file.read(reinterpret_cast<char*>(counter), sizeof counter);
    for (int i = 3; i >= 0 && ++counter[i] == 0; --i) {
    }
    file.seekp(24);
    file.write(reinterpret_cast<const char*>(counter), sizeof counter);
}

// The page size of the manifest at path and the first page of each named table or index
// (0 for a name that is not in the schema).
inline std::pair<int64_t, std::vector<int64_t>> manifestRootPages(const std::string& path,
                                                                  const std::vector<std::string>& names)
{
    sqlite3* db = nullptr;
    int64_t pageSize = 0;
    std::vector<int64_t> pages(names.size(), 0);
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                           "WHERE name = ?",
                           -1, &select, nullptr);
        for (size_t i = 0; i < names.size(); ++i) {
            sqlite3_reset(select);
            sqlite3_bind_text(select, 1, names[i].c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(select) == SQLITE_ROW) {
                pageSize = sqlite3_column_int64(select, 1);
                pages[i] = sqlite3_column_int64(select, 0);
            }
        }
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    return {pageSize, pages};
}

// Overwrites the first page of each named table or index of the manifest at path with
// bytes that are no page: the schema and the other tables can still be read, a read that
// reaches one of these fails. False when a name is not in the schema.
inline bool overwriteManifestPages(const std::string& path, const std::vector<std::string>& names)
{
    const auto [pageSize, pages] = manifestRootPages(path, names);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const int64_t page : pages) {
        if (page < 1)
            return false;
        file.seekp((page - 1) * pageSize);
        file << std::string(static_cast<size_t>(pageSize), '\xFF');
    }
    bumpManifestChangeCounter(file);
    return file.good();
}

// Zeroes the cells of the first page of the named table of the manifest at path, where
// its rows lie, and leaves the page's header and the rest of the file as they were: a
// read by the table's rowid finds nothing, a read through one of its indexes finds rows
// that are not there, and no read need fail. False when the table is not in the schema.
inline bool zeroManifestCells(const std::string& path, const std::string& table)
{
    const auto [pageSize, pages] = manifestRootPages(path, {table});
    const int64_t page = pages[0];
    if (page < 2)
        return false;
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const int64_t start = (page - 1) * pageSize;
    unsigned char header[8] = {};
    file.seekg(start);
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // The page's cells lie from the start of its cell content area to its end.
    const int64_t cells = header[5] << 8 | header[6];
    if (!file.good() || cells == 0 || cells >= pageSize)
        return false;
    file.seekp(start + cells);
    file << std::string(static_cast<size_t>(pageSize - cells), '\0');
    bumpManifestChangeCounter(file);
    return file.good();
}

enum class ManifestDamage {
    RandomBytes,        // overwritten by 5,000 random bytes
    CutInHalf,          // cut to half its size
    TableMissing,       // without its table of audio parts
    Unreadable,         // mode 000: keeps out every user but the superuser
    MessagesUnreadable, // the messages' table and index overwritten: the mailboxes can be
                        // listed, their messages cannot be read
    MessageRowsZeroed,  // the messages' rows zeroed: listed by their index, then not there
    PropertyRowsZeroed, // the properties' rows zeroed: listed by their index, then not there
};

// Damages the manifest at path; false when it could not be damaged.
inline bool damageManifest(const std::string& path, ManifestDamage damage)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    switch (damage) {
    case ManifestDamage::RandomBytes: {
        std::mt19937 random(22);
        std::string bytes(5000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return fs::file_size(path, ec) == bytes.size();
    }
    case ManifestDamage::CutInHalf:
        fs::resize_file(path, fs::file_size(path, ec) / 2, ec);
        return !ec;
    case ManifestDamage::TableMissing: {
        sqlite3* db = nullptr;
        const bool dropped = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                             sqlite3_exec(db, "DROP TABLE AudioPart", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return dropped;
    }
    case ManifestDamage::Unreadable:
        fs::permissions(path, fs::perms::none, ec);
        return !ec;
    case ManifestDamage::MessagesUnreadable:
        return overwriteManifestPages(path, {"Message", "MessageByMailbox"});
    case ManifestDamage::MessageRowsZeroed:
        return zeroManifestCells(path, "Message");
    case ManifestDamage::PropertyRowsZeroed:
        return zeroManifestCells(path, "Property");
    }
    return false;
}

} // namespace olvane
