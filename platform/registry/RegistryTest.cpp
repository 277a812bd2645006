/*
 * Drives the public registry functions against a real store file and checks both what callers get
 * back and what happens to the file. A fresh fixture serves each test, with a machine folder of
 * its own and helpers that create, open, write and list keys under HKEY_LOCAL_MACHINE. Several
 * tests go around the functions and prepare or inspect the file directly, with chmod, raw bytes or
 * SQLite. The last ones share one store between folders, threads and processes. Tests that take
 * permissions away need a user whom file modes bind, which root is not.
 */
#include "platform/registry/Registry.h"

#include "platform/kernel/Event.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// A file that cannot be opened gives an empty string, not a failure.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening the stream this way truncates, so a file already there is replaced whole.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The mask leaves the permission bits and drops the file type, so the result compares with 0600
// directly. A missing file gives 0, because st starts zeroed.
mode_t modeOf(const std::string& path)
{
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

bool exists(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0;
}

class RegistryTest : public ::testing::Test
{
protected:
    std::string storePath() const { return m_machine.file("registry.db"); }

    // The check is an EXPECT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value. A failed call therefore lets the test go on with whatever handle came back.
    // The caller closes the key.
    HKEY create(const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }

    // The status is returned unchecked, because many tests want this call to fail.
    LONG open(const char* path, REGSAM access, HKEY* key)
    {
        return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, key);
    }

    // The size passed on includes the NUL, which c_str() is sure to have: "today" is written as 6
    // bytes.
    static LONG setText(HKEY key, const char* name, const std::string& ansi)
    {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi.c_str()),
                              static_cast<DWORD>(ansi.size() + 1));
    }

    // The number goes in as the bytes it has in memory, lowest first on a little-endian machine.
    static LONG setNumber(HKEY key, const char* name, DWORD number)
    {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    }

    // The value's type and bytes as the A function gives them; empty type on failure.
    static LONG query(HKEY key, const char* name, DWORD* type, std::string* bytes)
    {
        // The first call has no buffer and only learns the size; the second fetches the data. A
        // failure of the first leaves *bytes as the caller had it.
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
        if (rc != ERROR_SUCCESS)
            return rc;
        std::vector<BYTE> data(size);
        rc = RegQueryValueExA(key, name, nullptr, type, data.data(), &size);
        // The second call updates size too, and only that many bytes are kept. For a value of no
        // bytes the vector may hand over a null pointer, which merely asks for the size again.
        bytes->assign(data.begin(), data.begin() + size);
        return rc;
    }

    static std::vector<std::string> subKeys(HKEY key)
    {
        std::vector<std::string> names;
        // Goes up from index 0 until the enumeration ends. Any error other than
        // ERROR_NO_MORE_ITEMS fails the test, but the names found so far are still returned.
        for (DWORD index = 0;; ++index) {
            char name[260];
            // Must be set again each round: the call takes the room in the buffer from it and puts
            // the length of the name there.
            DWORD length = sizeof name;
            const LONG rc = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS) {
                EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
                break;
            }
            // The length given back leaves out the NUL, although the room asked for must include
            // it.
            EXPECT_EQ(length, std::string(name).size());
            names.emplace_back(name);
        }
        return names;
    }

    // gtest builds a new fixture object for each test, so no test sees the keys of another.
    TempMachineFolder m_machine;
};

// One value to write and read back. The label doubles as the value's name, so the cases do not
// overwrite each other.
struct ValueCase
{
    const char* label;
    DWORD type;
    std::string written; // the bytes handed to RegSetValueExA
    std::string read;    // the bytes RegQueryValueExA gives back
};

TEST_F(RegistryTest, ValuesRoundTripPerType)
{
    // The strings are built with explicit lengths because they hold NULs that would otherwise cut
    // them short. Text comes back with exactly one NUL: the three bytes "abc" return as four, and
    // the six bytes of "ab", NUL, "cd", NUL return as three.
    const ValueCase cases[] = {
        {"text", REG_SZ, std::string("Hello\0", 6), std::string("Hello\0", 6)},
        {"empty text", REG_SZ, std::string("\0", 1), std::string("\0", 1)},
        {"text without its NUL in the size", REG_SZ, "abc", std::string("abc\0", 4)},
        {"text ends at its first NUL", REG_SZ, std::string("ab\0cd\0", 6), std::string("ab\0", 3)},
        {"code page text", REG_SZ, std::string("Caf\xE9 \x80 \x81\0", 9), std::string("Caf\xE9 \x80 \x81\0", 9)},
        {"number", REG_DWORD, std::string("\x78\x56\x34\x12", 4), std::string("\x78\x56\x34\x12", 4)},
        {"all bits", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4), std::string("\xFF\xFF\xFF\xFF", 4)},
        {"bytes", REG_BINARY, std::string("\x00\x01\xFF\x00", 4), std::string("\x00\x01\xFF\x00", 4)},
        {"no bytes", REG_BINARY, "", ""},
    };
    HKEY key = create("Software\\Velkar\\Values");
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.label);
        // ASSERT stops the test at the first case that cannot be written; the trace above names
        // it.
        ASSERT_EQ(RegSetValueExA(key, c.label, 0, c.type, reinterpret_cast<const BYTE*>(c.written.data()),
                                 static_cast<DWORD>(c.written.size())),
                  ERROR_SUCCESS);
        DWORD type = 0;
        std::string bytes;
        ASSERT_EQ(query(key, c.label, &type, &bytes), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(bytes, c.read);
    }
    RegCloseKey(key);

    // The wide functions see the same text in UTF-16, NUL included in the size.
    key = create("Software\\Velkar\\Values");
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"code page text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // The size is in bytes, so 18 bytes make 9 units. The filler x would show up in the comparison
    // if the call left a unit unwritten.
    std::u16string wide(size / 2, u'x');
    ASSERT_EQ(RegQueryValueExW(key, u"code page text", nullptr, &type, reinterpret_cast<BYTE*>(wide.data()), &size),
              ERROR_SUCCESS);
    // Byte 0x80 is the euro sign in code page 1252. Byte 0x81 has no character there and is
    // carried as U+0081, which is how it survives the way back.
    EXPECT_EQ(wide, std::u16string(u"Caf\u00E9 \u20AC \u0081\0", 9));

    const std::u16string greek = u"\u03A9mega";
    // Five letters and the NUL are passed as (5 + 1) * 2 = 12 bytes, since the wide function
    // counts bytes as well.
    ASSERT_EQ(RegSetValueExW(key, u"Wide", 0, REG_SZ, reinterpret_cast<const BYTE*>(greek.c_str()),
                             static_cast<DWORD>((greek.size() + 1) * 2)),
              ERROR_SUCCESS);
    std::string ansi;
    ASSERT_EQ(query(key, "Wide", &type, &ansi), ERROR_SUCCESS);
    EXPECT_EQ(ansi, std::string("?mega\0", 6)); // not in the code page
    RegCloseKey(key);
}

TEST_F(RegistryTest, WrongSizesAndTypesAreRefused)
{
    HKEY key = create("Software\\Velkar");
    const BYTE two[2] = {1, 2};
    // A REG_DWORD must have four bytes; two are refused, neither padded nor stored.
    EXPECT_EQ(RegSetValueExA(key, "Short", 0, REG_DWORD, two, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key, "Multi", 0, 7, two, 2), ERROR_INVALID_PARAMETER);
    // A null pointer is refused when the size says there are two bytes to read from it.
    EXPECT_EQ(RegSetValueExA(key, "Null", 0, REG_BINARY, nullptr, 2), ERROR_INVALID_PARAMETER);
    DWORD type = 0;
    std::string bytes;
    // The refused write must not have left a value behind.
    EXPECT_EQ(query(key, "Short", &type, &bytes), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling)
{
    HKEY key = create("Software\\Velkar\\Export");
    ASSERT_EQ(setText(key, "LastRun", "today"), ERROR_SUCCESS);
    RegCloseKey(key);

    // The path differs in case and ends in a backslash; both are accepted.
    ASSERT_EQ(open("SOFTWARE\\velkar\\EXPORT\\", KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(query(key, "LASTRUN", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("today\0", 6));
    RegCloseKey(key);

    // Written again under another spelling: the same value, the first spelling kept.
    ASSERT_EQ(open("software\\velkar\\export", KEY_WRITE, &key), ERROR_SUCCESS);
    ASSERT_EQ(setText(key, "lastrun", "tomorrow"), ERROR_SUCCESS);
    RegCloseKey(key);
    DWORD disposition = 0;
    key = create("SOFTWARE\\VELKAR\\EXPORT", KEY_ALL_ACCESS, &disposition);
    // The third spelling opens the key and does not make a second one beside it.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(query(key, "LastRun", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("tomorrow\0", 9));
    RegCloseKey(key);

    ASSERT_EQ(open("Software", KEY_READ, &key), ERROR_SUCCESS);
    // The list shows one key, under the spelling of its creation, although it was since addressed
    // in two other ones.
    EXPECT_EQ(subKeys(key), std::vector<std::string>{"Velkar"});
    RegCloseKey(key);

    // Letters beyond ASCII match without case too (code page bytes through the A function).
    key = create("Software\\\xC4rger");
    RegCloseKey(key);
    // Bytes 0xC4 and 0xE4 are the capital and small letter of one pair in the code page, so
    // folding has to work on characters and not on ASCII alone.
    EXPECT_EQ(open("software\\\xE4RGER", KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreReported)
{
    // The handle starts as a non-null value, so the check below proves that a failed open sets it
    // to null.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(open("Software\\Nowhere", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(exists(storePath())) << "reading must not create the store";

    key = create("Software\\Somewhere");
    DWORD type = 0;
    std::string bytes;
    // The key exists this time, so the same error now speaks of the value.
    EXPECT_EQ(query(key, "Missing", &type, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(open("Software\\Somewhere\\Deeper", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // An empty level in the middle or at the start makes the path malformed, which is told apart
    // from a key that is missing.
    EXPECT_EQ(open("Software\\\\Somewhere", KEY_READ, &key), ERROR_BAD_PATHNAME);
    EXPECT_EQ(open("\\Software", KEY_READ, &key), ERROR_BAD_PATHNAME);
}

TEST_F(RegistryTest, CreateMakesParentsAndReportsDisposition)
{
    DWORD disposition = 0;
    // Three levels below Software are made in one call; the disposition speaks of the last.
    HKEY key = create("Software\\A\\B\\C", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(key);
    key = create("Software\\A\\B\\C\\", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    // This key was made only on the way to C, yet it is a full key and is reported as existing.
    key = create("Software\\A", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    ASSERT_EQ(open("Software\\A\\B", KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // A key created without asking for any right exists, but its handle may not write.
    key = create("Software\\NoRights", 0, &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(setNumber(key, "Value", 1), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // A handle opened for reading cannot create below it, nor write.
    ASSERT_EQ(open("Software\\A", KEY_READ, &key), ERROR_SUCCESS);
    HKEY child = nullptr;
    // The right to create is needed only when something has to be made: the missing "New" is
    // refused, while the existing "B" opens through the same handle just below.
    EXPECT_EQ(RegCreateKeyExA(key, "New", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setNumber(key, "Value", 1), ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegCreateKeyExA(key, "B", 0, nullptr, 0, KEY_READ, nullptr, &child, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(child);
    RegCloseKey(key);

    // A single level of 256 characters is over the limit for a key name and is refused as a bad
    // argument.
    const std::string tooLong(256, 'k');
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, tooLong.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, QueryReportsTheSizeItNeeds)
{
    HKEY key = create("Software\\Sizes");
    ASSERT_EQ(setText(key, "Text", "abcdef"), ERROR_SUCCESS);
    ASSERT_EQ(setNumber(key, "Number", 42), ERROR_SUCCESS);
    const std::string long1024(1024, 'x');
    ASSERT_EQ(setText(key, "Long", long1024), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call succeeds and gives the size needed: six letters and the NUL make
    // 7.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(type, REG_SZ);
    // With no output asked for, the call only tells whether the value exists.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    BYTE buffer[1024];
    std::fill(std::begin(buffer), std::end(buffer), BYTE{0xAA});
    // Six bytes would hold the letters but not the NUL, so the call must answer ERROR_MORE_DATA
    // and name 7.
    size = 6;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 7u);
    size = 7;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string("abcdef\0", 7));
    // A buffer without a size is refused, since the call could not know how much room it has.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);

    size = 14;
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 14u); // UTF-16 with its NUL

    // Numbers follow the same rule as text: the type and the full size are given even though the
    // data does not fit.
    size = 2;
    EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, REG_DWORD);

    // 1,024 characters and their NUL do not fit in 1,024 bytes.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 1025u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumeratesSubKeysInOrderOfCreation)
{
    HKEY parent = create("Software\\Many");
    std::vector<std::string> expected;
    // 37 and 250 have no common factor, so the 250 names are all different. They begin Key0,
    // Key37, Key74, and at i = 7 comes 259 % 250, which is Key9.
    for (int i = 0; i < 250; ++i) {
        // Not alphabetical: the order must be that of creation.
        const std::string name = "Key" + std::to_string((i * 37) % 250);
        expected.push_back(name);
        HKEY child = nullptr;
        ASSERT_EQ(RegCreateKeyExA(parent, name.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(child);
    }
    EXPECT_EQ(subKeys(parent), expected);

    char name[260];
    DWORD length = sizeof name;
    // The indexes run from 0 to 249, so 250 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExA(parent, 250, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    // "Key0" needs five characters with its NUL.
    length = 4;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 4u);
    length = 5;
    FILETIME written;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, name, &length, nullptr, nullptr, nullptr, &written), ERROR_SUCCESS);
    // Five characters of room were needed, but the length given back is 4, without the NUL.
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(name, "Key0");
    // A FILETIME counts steps of 100 nanoseconds from the year 1601. Its high half is zero only
    // for the first seven minutes or so, so any real time of writing passes.
    EXPECT_NE(written.dwHighDateTime, 0u);

    char16_t wide[5];
    // The wide function takes its room in characters, not bytes: 4 is too little for "Key0" and
    // its NUL, and 5 is enough.
    length = 4;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, wide, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    length = 5;
    EXPECT_EQ(RegEnumKeyExW(parent, 0, wide, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"Key0");
    RegCloseKey(parent);

    // The hive itself enumerates through its predefined handle.
    EXPECT_EQ(subKeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{"Software"});
    // Nothing was created in this hive, and the keys of the other one must not show up in it.
    EXPECT_TRUE(subKeys(HKEY_CURRENT_USER).empty());

    // A handle without the right to enumerate is refused.
    HKEY key = nullptr;
    // The right to read values does not include the right to list sub-keys.
    ASSERT_EQ(open("Software", KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(RegistryTest, WideNamesOutsideTheCodePage)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\\u041A\u043B\u044E\u0447", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Only the case of the first Cyrillic letter and of "Software" differs from the spelling
    // above, so this open depends on folding beyond the code page.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\\u043A\u043B\u044E\u0447", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    char16_t wide[16];
    DWORD length = 16;
    ASSERT_EQ(RegEnumKeyExW(key, 0, wide, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide, length), u"\u041A\u043B\u044E\u0447");
    // The same key through the A function: each of its four letters is missing from the code page
    // and becomes a question mark.
    EXPECT_EQ(subKeys(key), std::vector<std::string>{"????"});
    RegCloseKey(key);
    // Hives are separate.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, HandlesAreCheckedAndClosedOnce)
{
    // A number that was never handed out as a handle must be recognised as such and not be used as
    // a pointer.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(0x12345)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    // Closing a predefined handle succeeds without effect; the next line goes on using it.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    HKEY key = create("Software\\Handles");
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The second close of the same handle fails, as does each later use of it.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setNumber(key, "Value", 1), ERROR_INVALID_HANDLE);
    HKEY other = nullptr;
    // An empty path names the key of the handle itself, and the handle is still checked.
    EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, DeletesLeafKeysAndValues)
{
    HKEY key = create("Software\\Parent\\Child");
    ASSERT_EQ(setNumber(key, "Value", 7), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_ACCESS_DENIED); // has a sub-key
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);                 // a hive stays
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent\\CHILD"), ERROR_SUCCESS);

    DWORD type = 0;
    std::string bytes;
    // The handle outlives its key. It stays valid as a handle, but calls through it report
    // ERROR_KEY_DELETED, not a missing value.
    EXPECT_EQ(query(key, "Value", &type, &bytes), ERROR_KEY_DELETED);
    RegCloseKey(key);
    EXPECT_EQ(open("Software\\Parent\\Child", KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // Made again, it is a new key without the old values.
    key = create("Software\\Parent\\Child");
    // This holds because deleteKey removes the values together with the key.
    EXPECT_EQ(query(key, "Value", &type, &bytes), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(setNumber(key, "Value", 8), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "VALUE"), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "Value", &type, &bytes), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, MissingStoreReadsEmptyAndIsCreatedOwnerOnly)
{
    HKEY key = nullptr;
    // The empty path opens the hive itself, which must work even when there is no store file.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(query(key, "Anything", &type, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(subKeys(key).empty());
    RegCloseKey(key);
    EXPECT_FALSE(exists(storePath()));

    // Created 0600 even when the umask would let others read it.
    const mode_t previous = umask(0);
    key = create("Software\\First");
    umask(previous);
    RegCloseKey(key);
    ASSERT_TRUE(exists(storePath()));
    EXPECT_EQ(modeOf(storePath()), 0600u);

    // A store someone opened up is made owner-only again by the next write.
    chmod(storePath().c_str(), 0644);
    key = create("Software\\Second");
    ASSERT_EQ(setNumber(key, "Value", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(modeOf(storePath()), 0600u);
}

TEST_F(RegistryTest, ReadOnlyStoreServesReadsAndRefusesWrites)
{
    HKEY key = create("Software\\Velkar");
    ASSERT_EQ(setText(key, "Name", "kept"), ERROR_SUCCESS);
    ASSERT_EQ(chmod(storePath().c_str(), 0400), 0);
    // The bytes are kept to prove at the end that none of the refused writes reached the file.
    const std::string before = readFile(storePath());

    // The handle opened for writing before the change may not write any more.
    EXPECT_EQ(setText(key, "Name", "changed"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    ASSERT_EQ(open("Software\\Velkar", KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(query(key, "Name", &type, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, std::string("kept\0", 5));
    RegCloseKey(key);

    key = reinterpret_cast<HKEY>(1);
    // Writing is refused at the open already, while the same key opened for reading above.
    EXPECT_EQ(open("Software\\Velkar", KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velkar"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readFile(storePath()), before);
    // A store made read-only stays so; it is not set back to 0600 as the one opened up to others
    // is.
    EXPECT_EQ(modeOf(storePath()), 0400u);
}

TEST_F(RegistryTest, ReadOnlyFolderRefusesToCreateTheStore)
{
    // Without the write bit on the folder, no file can be created in it.
    ASSERT_EQ(chmod(m_machine.path().c_str(), 0500), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(open("", KEY_WRITE, &key), ERROR_ACCESS_DENIED);
    // Reading needs no file, so the same folder that refuses the two calls above still gives an
    // empty registry.
    EXPECT_EQ(open("", KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    // The rights must come back before the fixture ends, or the folder could not be cleared by its
    // owner.
    chmod(m_machine.path().c_str(), 0700);
    EXPECT_FALSE(exists(storePath()));
}

// Every way in meets the same error, and the file is left exactly as it was.
void expectEveryOpenFails(const std::string& path, LONG expected)
{
    // The content and mode are taken first, because each call below could be the one that changes
    // them.
    const std::string before = readFile(path);
    const mode_t mode = [&] {
        struct stat st = {};
        stat(path.c_str(), &st);
        return st.st_mode;
    }();
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), expected);
    EXPECT_EQ(key, nullptr);
    // The hive alone opens even when there is no store, so an error here shows that a file which
    // exists but cannot be used is not treated as absent.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &key), expected);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_WRITE, &key), expected);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              expected);
    const DWORD number = 1;
    // The predefined handle needs no open, so this call and the ones after it meet the file
    // directly.
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              expected);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "Value", nullptr, nullptr, nullptr, &size), expected);
    char name[260];
    DWORD length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &length, nullptr, nullptr, nullptr, nullptr), expected);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software"), expected);
    EXPECT_EQ(readFile(path), before);
    struct stat st = {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode, mode);
}

TEST_F(RegistryTest, StoreThatIsNotOursFailsCleanly)
{
    struct Garbage
    {
        const char* label;
        std::string bytes;
    };
    // The second case carries the true 16-byte SQLite header, so it gets past a look at the start
    // of the file and fails only on what follows; 16 + 4080 bytes make one page of 4096.
    const Garbage cases[] = {
        {"text", "This is not a registry.\n"},
        {"database header over garbage", std::string("SQLite format 3\0", 16) + std::string(4080, '\x5A')},
        {"binary", std::string(5000, '\xFF')},
    };
    for (const Garbage& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(storePath(), c.bytes);
        // With the usual mode, the content is the only thing left that can cause the error.
        chmod(storePath().c_str(), 0600);
        expectEveryOpenFails(storePath(), ERROR_BADDB);
    }
}

TEST_F(RegistryTest, ForeignDatabaseIsLeftAlone)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    // A sound database, but without the registry's tables or its application id. It must be
    // refused and not filled with them.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    expectEveryOpenFails(storePath(), ERROR_BADDB);
}

TEST_F(RegistryTest, AStoreOfTheFirstLayoutKeepsItsKeysAndGainsTheSecond)
{
    // The first layout as earlier builds wrote it, with one key and one value.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    // Key 5 lies under id 3, HKEY_LOCAL_MACHINE, and holds one value of type 4, a REG_DWORD,
    // stored as the plain integer 7. The user_version of 1 marks the layout, and the end of the
    // test expects 2 there.
    ASSERT_EQ(sqlite3_exec(db, R"sql(
        CREATE TABLE reg_key(id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL,
            fold TEXT NOT NULL, written INTEGER NOT NULL, UNIQUE(parent, fold));
        CREATE INDEX reg_key_order ON reg_key(parent, id);
        CREATE TABLE reg_value(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,
            type INTEGER NOT NULL, data BLOB, PRIMARY KEY(key, fold));
        INSERT INTO reg_key VALUES (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT', 0),
            (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 0),
            (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 0), (4, 0, 'HKEY_USERS', 'HKEY_USERS', 0),
            (5, 3, 'Old', 'OLD', 0);
        INSERT INTO reg_value VALUES (5, 'Kept', 'KEPT', 4, 7);
        PRAGMA application_id = 1447776839;
        PRAGMA user_version = 1;)sql",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the registry opens the file, so that no second connection is in its way.
    sqlite3_close(db);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Old", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD value = 0;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, "Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    // What the second layout adds works on it at once.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Watching for changes relies on the serial columns, which the table made above does not have,
    // so success here needs the upgraded layout.
    ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
    value = 8;
    ASSERT_EQ(RegSetValueExA(key, "Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    // The timeout of 0 does not wait: the event has to be set by the time the write has returned.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    RegCloseKey(key);
    // A connection of the test's own reads the version, so the answer comes from the file and not
    // from the registry functions.
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 2);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(RegistryTest, UnreadableStoreIsDenied)
{
    HKEY key = create("Software");
    RegCloseKey(key);
    // No right at all, not even for the owner: this must come out as a denial, not as a damaged or
    // missing store.
    ASSERT_EQ(chmod(storePath().c_str(), 0000), 0);
    expectEveryOpenFails(storePath(), ERROR_ACCESS_DENIED);
    chmod(storePath().c_str(), 0600);
}

TEST_F(RegistryTest, EachMachineFolderHasItsOwnStore)
{
    HKEY key = create("Software\\First");
    RegCloseKey(key);
    {
        // While this second folder lives it is the machine folder, and the first one takes its
        // place again at the end of the block.
        TempMachineFolder other;
        EXPECT_EQ(open("Software\\First", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
        key = create("Software\\Second");
        RegCloseKey(key);
    }
    EXPECT_EQ(open("Software\\First", KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(open("Software\\Second", KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // A store replaced under the same name is read afresh.
    ASSERT_EQ(std::remove(storePath().c_str()), 0);
    EXPECT_EQ(open("Software\\First", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    writeFile(storePath(), "garbage");
    EXPECT_EQ(open("Software", KEY_READ, &key), ERROR_BADDB);
}

// Writes count values named prefix0, prefix1, ... under Software\Shared; true when all
// writes succeeded.
bool writeShared(const std::string& prefix, int count)
{
    bool ok = true;
    // Each round opens and closes its own handle, so opening and creating are under contention as
    // well as writing. A failure is noted and the loop goes on.
    for (int i = 0; i < count; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        const DWORD number = static_cast<DWORD>(i);
        const std::string name = prefix + std::to_string(i);
        // The call stands before ok in the condition, so it runs even after an earlier failure;
        // the other way round && would skip it.
        ok = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4) ==
                 ERROR_SUCCESS &&
             ok;
        ok = RegCloseKey(key) == ERROR_SUCCESS && ok;
    }
    return ok;
}

// Counts only values that hold their own index, so a value that is present but mixed up with
// another is missed as well. A missing key counts as 0.
int countShared(const std::string& prefix, int count)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        DWORD number = 0;
        DWORD size = sizeof number;
        const std::string name = prefix + std::to_string(i);
        if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) ==
                ERROR_SUCCESS &&
            number == static_cast<DWORD>(i))
            ++found;
    }
    RegCloseKey(key);
    return found;
}

TEST_F(RegistryTest, ThreadsShareTheStoreAndTheHandles)
{
    std::vector<std::thread> threads;
    // A vector of char and not of bool, which packs its elements into shared bits; threads writing
    // neighbouring ones would then race.
    std::vector<char> results(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &results] { results[t] = writeShared("T" + std::to_string(t) + "_", 50); });
    for (std::thread& thread : threads)
        thread.join();
    // Each thread wrote 50 values under its own prefix, so a lost update shows as a count below 50
    // for that thread.
    for (int t = 0; t < 4; ++t) {
        EXPECT_TRUE(results[t]) << t;
        EXPECT_EQ(countShared("T" + std::to_string(t) + "_", 50), 50) << t;
    }
}

TEST_F(RegistryTest, ProcessesShareTheStore)
{
    // Both start before the store exists, so they also race to create it.
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // The fork comes before this test's first registry call, since an SQLite connection must
        // not be carried into a child process.
        const pid_t child = fork();
        // _exit ends the child without running destructors or exit handlers, which would otherwise
        // clear away the folder that the parent and the other child still use.
        if (child == 0)
            _exit(writeShared("P" + std::to_string(p) + "_", 50) ? 0 : 1);
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        // Waiting for exactly this child also keeps the counts below from being taken while it
        // still writes.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit, so a child killed by a signal
        // fails the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(countShared("P0_", 50), 50);
    EXPECT_EQ(countShared("P1_", 50), 50);
    // Whichever process won the race to create the file, it must have the owner-only mode.
    EXPECT_EQ(modeOf(storePath()), 0600u);
}

} // namespace
} // namespace platform
