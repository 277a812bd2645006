// Hive files: a key tree saved and read back exactly (types, binary data, empty values,
// nested keys, security), loaded and unloaded with its changes, replaced, and damaged
// or foreign files refused with nothing in the registry lost.

#include "platform/registry/Registry.h"

#include "platform/registry/RegistryHive.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>

namespace platform {
namespace {

// Turns the UTF-8 paths that file() gives into the UTF-16 the W functions take.
std::u16string wide(const std::string& text)
{
    return utf8ToUtf16(text);
}

// Every key below `path` of HKLM with its values, as "sub\key|name" -> "type:bytes".
std::map<std::string, std::string> snapshot(HKEY root, const std::u16string& path)
{
    std::map<std::string, std::string> seen;
    HKEY key = nullptr;
    // A key that cannot be opened gives an empty map, just as an empty key does, so a comparison
    // of two snapshots proves something only when one is known to be filled.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return seen;
    for (DWORD i = 0;; ++i) {
        char16_t name[300];
        // The enumeration overwrites the sizes with the lengths found, so they are set anew on
        // each turn. 300 units hold the longest key name of 255 and its NUL.
        DWORD chars = 300;
        DWORD type = 0;
        BYTE data[4096];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS)
            break;
        // The type is part of the text, so the same bytes under another type count as a
        // difference.
        seen[utf16ToUtf8(name)] = std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
    }
    for (DWORD i = 0;; ++i) {
        char16_t name[300];
        DWORD chars = 300;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The sub-key gets an entry of its own, ending in "\", so that a key without values is
        // seen too.
        seen[utf16ToUtf8(name) + "\\"] = "";
        // Entries from below get the sub-key's name in front, one level per return: "Depth"
        // becomes "A1\Depth" and then "A\A1\Depth".
        for (const auto& [below, value] : snapshot(root, path + u"\\" + name))
            seen[utf16ToUtf8(name) + "\\" + below] = value;
    }
    RegCloseKey(key);
    return seen;
}

// Gives each test a machine folder of its own and a separate folder for hive files, with helpers
// that build the same sample tree every time.
class RegistryHiveTest : public ::testing::Test
{
protected:
    // Opens the key when it exists already. The caller closes the handle; on a failure the test is
    // marked as failed and goes on with a null handle.
    HKEY create(const std::u16string& path)
    {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        return key;
    }

    // A tree with every value type, empty values, binary data with zero bytes and
    // nested keys.
    void fill(const std::u16string& path)
    {
        HKEY key = create(path);
        const std::u16string text = u"caf\u00e9 %PATH%";
        // The size counts the NUL: 11 units and the NUL make 24 bytes. The "é" takes two bytes in
        // the store's UTF-8, so a mix-up of bytes and characters would show.
        RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2));
        // Two bytes are the NUL alone, so the stored text is empty.
        RegSetValueExW(key, u"EmptyText", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2);
        const DWORD number = 0xFFFFFFFE;
        RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
        // Zeros at the start, in the middle and at the end would cut the data short if it were
        // handled as a C string.
        const BYTE binary[] = {0, 1, 0, 255, 0};
        RegSetValueExW(key, u"Binary", 0, REG_BINARY, binary, sizeof binary);
        // An empty value must reach the hive file as an empty blob, because its data column is
        // declared NOT NULL.
        RegSetValueExW(key, u"EmptyBinary", 0, REG_BINARY, nullptr, 0);
        // The empty name is that of the key's default value.
        RegSetValueExW(key, u"", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
        RegCloseKey(key);
        // A and A1 come into being only as parents of A11, so the tree also has keys without
        // values.
        for (const char16_t* sub : {u"\\A\\A1\\A11", u"\\A\\A2", u"\\B"}) {
            HKEY child = create(path + sub);
            // Four bytes are the first two UTF-16 units of the path: "\A" for A11 and A2, "\B" for
            // B.
            RegSetValueExW(child, u"Depth", 0, REG_BINARY, reinterpret_cast<const BYTE*>(sub), 4);
            RegCloseKey(child);
        }
    }

    // Only builds the path; no file is created.
    std::string file(const std::string& name) const { return m_files.path() + "/" + name; }

    TempMachineFolder m_files;   // a folder for the hive files
    TempMachineFolder m_machine; // made last: the machine folder of the test
};

// Saves the sample tree, restores it over another key and compares the two snapshots, so order of
// enumeration is not compared but names, types and bytes are.
TEST_F(RegistryHiveTest, ASavedTreeIsRestoredExactly)
{
    fill(u"Software\\Source");
    const auto original = snapshot(HKEY_LOCAL_MACHINE, u"Software\\Source");
    // Six values of the top key, five sub-keys (A, A1, A11, A2, B) and three Depth values make 14.
    // This also rules out an empty snapshot, which would let the later comparison pass for
    // nothing.
    ASSERT_EQ(original.size(), 14u);

    HKEY source = create(u"Software\\Source");
    const std::u16string hive = wide(file("source.hiv"));
    ASSERT_EQ(RegSaveKeyW(source, hive.c_str(), nullptr), ERROR_SUCCESS);
    struct stat st = {};
    ASSERT_EQ(stat(file("source.hiv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The second save meets the file of the first and must not overwrite it.
    EXPECT_EQ(RegSaveKeyW(source, hive.c_str(), nullptr), ERROR_ALREADY_EXISTS);
    RegCloseKey(source);

    // Restored over a key that holds something else: that is gone, the tree is there.
    HKEY target = create(u"Software\\Target");
    // Made through another handle, after target was opened; the restore must still remove it.
    RegCloseKey(create(u"Software\\Target\\Old"));
    ASSERT_EQ(RegRestoreKeyW(target, hive.c_str(), 0), ERROR_SUCCESS);
    EXPECT_EQ(snapshot(HKEY_LOCAL_MACHINE, u"Software\\Target"), original);
    RegCloseKey(target);
}

// Each bad file is offered to restore and to load. Both read the file through readHiveFile before
// they touch the store, so both must give the same status and leave the registry as it was.
TEST_F(RegistryHiveTest, DamagedOrForeignFilesAreRefusedWithNothingLost)
{
    fill(u"Software\\Source");
    HKEY source = create(u"Software\\Source");
    ASSERT_EQ(RegSaveKeyW(source, wide(file("good.hiv")).c_str(), nullptr), ERROR_SUCCESS);
    const auto before = snapshot(HKEY_LOCAL_MACHINE, u"Software\\Source");
    std::ifstream in(file("good.hiv"), std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Another SQLite file, and hive files with a break inside that the layout forbids.
    auto sqlite = [this](const std::string& name, const char* sql) {
        // Each file starts as a copy of the sound one and gets one change, so the refusal can come
        // only from that change. If the SQL failed, the copy would stay sound and the expected
        // ERROR_BADDB would not come.
        std::filesystem::copy_file(file("good.hiv"), file(name));
        sqlite3* db = nullptr;
        sqlite3_open(file(name).c_str(), &db);
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // The tables stay intact; the application id alone makes the file foreign.
    sqlite("foreign.hiv", "PRAGMA application_id = 7");
    // Key 3 is A1 in pre-order (top 1, A 2, A1 3). A parent of 99 is not below its own id.
    sqlite("orphan.hiv", "UPDATE hive_key SET parent = 99 WHERE id = 3");
    // Type 2 is none of the supported types 1, 3 and 4.
    sqlite("type.hiv", "UPDATE hive_value SET type = 2 WHERE name = 'Text'");
    // One byte where a REG_DWORD needs four.
    sqlite("dword.hiv", "UPDATE hive_value SET data = x'01' WHERE name = 'Number'");
    // B becomes "a" beside its sibling "A", and the two are the same name without regard to case.
    sqlite("twins.hiv", "UPDATE hive_key SET name = 'a' WHERE name = 'B'");
    std::ofstream(file("truncated.hiv"), std::ios::binary) << good.substr(0, good.size() / 2);
    std::string flipped = good;
    // The first 4096 bytes stay, so the file still begins like a database and the damage has to be
    // found further in. XOR with a value other than zero changes every byte it is applied to.
    for (size_t i = 4096; i < flipped.size(); i += 97)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    std::ofstream(file("flipped.hiv"), std::ios::binary) << flipped;
    std::ofstream(file("text.hiv")) << "not a hive at all";
    // SQLite accepts an empty file as a database without tables, so it is the application id, 0
    // here, that gives it away.
    std::ofstream(file("empty.hiv"));

    for (const char* name : {"foreign.hiv", "orphan.hiv", "type.hiv", "dword.hiv", "twins.hiv", "truncated.hiv",
                             "flipped.hiv", "text.hiv", "empty.hiv", "missing.hiv"}) {
        SCOPED_TRACE(name);
        const LONG expected = std::string(name) == "missing.hiv" ? ERROR_FILE_NOT_FOUND : ERROR_BADDB;
        const std::u16string path = wide(file(name));
        EXPECT_EQ(RegRestoreKeyW(source, path.c_str(), 0), expected);
        EXPECT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, u"Loaded", path.c_str()), expected);
        HKEY other = nullptr;
        // A refused load must not leave an empty or half-filled key behind.
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Loaded", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(snapshot(HKEY_LOCAL_MACHINE, u"Software\\Source"), before);
    }
    RegCloseKey(source);
}

// Follows one file through load, change, unload and a second load, to show that the change travels
// back into the file.
TEST_F(RegistryHiveTest, ALoadedKeyGoesBackIntoItsFile)
{
    fill(u"Software\\Source");
    HKEY source = create(u"Software\\Source");
    const std::u16string hive = wide(file("user.hiv"));
    ASSERT_EQ(RegSaveKeyW(source, hive.c_str(), nullptr), ERROR_SUCCESS);
    RegCloseKey(source);
    const auto original = snapshot(HKEY_LOCAL_MACHINE, u"Software\\Source");

    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"Loaded", hive.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(snapshot(HKEY_USERS, u"Loaded"), original);
    // The same file twice, or a name in use, is refused.
    EXPECT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, u"Again", hive.c_str()), ERROR_SHARING_VIOLATION);
    // Both the name and the file are in use here, and the name's status is the one given. "loaded"
    // also shows that names match without case.
    EXPECT_EQ(RegLoadKeyW(HKEY_USERS, u"loaded", hive.c_str()), ERROR_ALREADY_EXISTS);

    HKEY loaded = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"Loaded\\A", 0, KEY_ALL_ACCESS, &loaded), ERROR_SUCCESS);
    const DWORD added = 42;
    ASSERT_EQ(RegSetValueExW(loaded, u"Added", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&added), 4), ERROR_SUCCESS);
    RegCloseKey(loaded);
    // Taken before the unload, as the key cannot be read after it.
    const auto changed = snapshot(HKEY_USERS, u"Loaded");

    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, u"Loaded"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"Loaded", 0, KEY_READ, &loaded), ERROR_FILE_NOT_FOUND);
    // The key is gone, hence "not found"; a key that exists but was not loaded gives
    // ERROR_INVALID_PARAMETER instead.
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, u"Loaded"), ERROR_FILE_NOT_FOUND);
    // Loaded again, the change is there.
    ASSERT_EQ(RegLoadKeyW(HKEY_LOCAL_MACHINE, u"Back", hive.c_str()), ERROR_SUCCESS);
    // The tree matches under another hive and name because the file does not hold the top key's
    // name.
    EXPECT_EQ(snapshot(HKEY_LOCAL_MACHINE, u"Back"), changed);
    EXPECT_EQ(RegUnLoadKeyW(HKEY_LOCAL_MACHINE, u"Back"), ERROR_SUCCESS);
}

// After the replacement live.hiv holds the tree of new.hiv, and old.hiv takes over as the file of
// the key still loaded.
TEST_F(RegistryHiveTest, ReplacingALoadedKeyTakesEffectAtItsNextLoad)
{
    fill(u"Software\\Source");
    // Creates Other as the missing parent. Its snapshot has the single entry "Only\", which cannot
    // be confused with the sample tree.
    RegCloseKey(create(u"Software\\Other\\Only"));
    HKEY source = create(u"Software\\Source");
    HKEY other = create(u"Software\\Other");
    ASSERT_EQ(RegSaveKeyW(source, wide(file("live.hiv")).c_str(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSaveKeyW(other, wide(file("new.hiv")).c_str(), nullptr), ERROR_SUCCESS);
    RegCloseKey(source);
    RegCloseKey(other);
    const auto sourceTree = snapshot(HKEY_LOCAL_MACHINE, u"Software\\Source");
    const auto otherTree = snapshot(HKEY_LOCAL_MACHINE, u"Software\\Other");

    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"Live", wide(file("live.hiv")).c_str()), ERROR_SUCCESS);
    HKEY live = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_USERS, u"Live", 0, KEY_ALL_ACCESS, &live), ERROR_SUCCESS);
    // With a null sub-key the handle itself names the loaded key.
    ASSERT_EQ(RegReplaceKeyW(live, nullptr, wide(file("new.hiv")).c_str(), wide(file("old.hiv")).c_str()),
              ERROR_SUCCESS);
    EXPECT_EQ(snapshot(HKEY_USERS, u"Live"), sourceTree); // unchanged while loaded
    // The first call has created old.hiv, so the same call again is refused.
    EXPECT_EQ(RegReplaceKeyW(live, nullptr, wide(file("new.hiv")).c_str(), wide(file("old.hiv")).c_str()),
              ERROR_ALREADY_EXISTS);
    RegCloseKey(live);
    ASSERT_EQ(RegUnLoadKeyW(HKEY_USERS, u"Live"), ERROR_SUCCESS);

    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"Next", wide(file("live.hiv")).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(snapshot(HKEY_USERS, u"Next"), otherTree);
    // The unload of Live wrote to old.hiv, not to live.hiv, so the source tree is found here.
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, u"Before", wide(file("old.hiv")).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(snapshot(HKEY_USERS, u"Before"), sourceTree);
}

// Collects the refusals that need no damaged file.
TEST_F(RegistryHiveTest, HiveCallsGiveTheirStatusCodes)
{
    fill(u"Software\\Source");
    HKEY source = create(u"Software\\Source");
    const std::u16string good = wide(file("good.hiv"));
    ASSERT_EQ(RegSaveKeyW(source, good.c_str(), nullptr), ERROR_SUCCESS);
    struct Case
    {
        const char* what;
        LONG status;
        LONG expected;
    };
    // The calls run in the order of the list while the array is built, before the first
    // comparison. "Software" exists because fill created it as a parent, and no call may disturb
    // what a later one relies on.
    const Case cases[] = {
        {"save without a file", RegSaveKeyW(source, u"", nullptr), ERROR_INVALID_PARAMETER},
        {"save into a missing folder", RegSaveKeyW(source, wide(file("no/such.hiv")).c_str(), nullptr),
         ERROR_PATH_NOT_FOUND},
        {"save a closed handle", RegSaveKeyW(reinterpret_cast<HKEY>(0x10), wide(file("x.hiv")).c_str(), nullptr),
         ERROR_INVALID_HANDLE},
        {"restore a hive", RegRestoreKeyW(HKEY_LOCAL_MACHINE, good.c_str(), 0), ERROR_ACCESS_DENIED},
        {"restore with flags", RegRestoreKeyW(source, good.c_str(), 1), ERROR_INVALID_PARAMETER},
        {"load below HKCU", RegLoadKeyW(HKEY_CURRENT_USER, u"X", good.c_str()), ERROR_INVALID_PARAMETER},
        {"load two levels", RegLoadKeyW(HKEY_USERS, u"X\\Y", good.c_str()), ERROR_INVALID_PARAMETER},
        {"load an existing key", RegLoadKeyW(HKEY_LOCAL_MACHINE, u"Software", good.c_str()), ERROR_ALREADY_EXISTS},
        {"unload a key not loaded", RegUnLoadKeyW(HKEY_LOCAL_MACHINE, u"Software"), ERROR_INVALID_PARAMETER},
        {"replace a key not loaded", RegReplaceKeyW(source, nullptr, good.c_str(), wide(file("old.hiv")).c_str()),
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, c.expected) << c.what;
    // The refused replace in the last row must not have saved anything to its old file.
    EXPECT_FALSE(std::filesystem::exists(file("old.hiv")));
    RegCloseKey(source);
}

} // namespace
} // namespace platform
