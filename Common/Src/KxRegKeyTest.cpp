// CKxRegKey against the registry store of a fresh machine folder: paths, values, both
// string reads, enumeration of sub-keys and values, key information and deletion with
// their Windows status codes, and a store that is missing, unreadable or corrupt.

#include "Common/Src/KxRegKey.h"

#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::u16string text(const CKxString& s)
{
    return std::u16string(s.GetText());
}

// Asks the registry directly and not through CKxRegKey, whose calls may create the key they look
// for. Any failure to open counts as absent.
bool keyExists(const char16_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class KxRegKeyTest : public ::testing::Test
{
protected:
    // Gives each test a registry of its own, so that keys left by one test cannot be found by
    // another.
    platform::TempMachineFolder m_machine;
};

TEST_F(KxRegKeyTest, PathsAreBuiltAndOpenedAsTheDefaultsSay)
{
    struct Case
    {
        const char16_t* start;
        const char16_t* part; // null: ParentPath
        const char16_t* path;
    };
    // The second start path ends in a backslash and must not get another one. An empty path simply
    // becomes the part. "Software" has no backslash to cut at, so its parent is itself.
    const Case cases[] = {
        {u"Software\\Tavrel", u"KxLogMgr\\1.0", u"Software\\Tavrel\\KxLogMgr\\1.0"},
        {u"Software\\Tavrel\\", u"KxLogMgr", u"Software\\Tavrel\\KxLogMgr"},
        {u"", u"KxLogMgr", u"KxLogMgr"},
        {u"Software\\Tavrel\\KxLogMgr", nullptr, u"Software\\Tavrel"},
        {u"Software", nullptr, u"Software"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        CKxRegKey key;
        // FALSE leaves the start path unopened and uncreated, so the keys found below come from
        // the call under test.
        key.SetPath(c.start, FALSE);
        // A null part selects ParentPath. Both calls open the resulting path and create it if
        // needed, which the checks after them rely on.
        const LONG status = c.part != nullptr ? key.AppendPath(c.part, TRUE) : key.ParentPath();
        EXPECT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(key.GetPath()), c.path);
        EXPECT_TRUE(key.IsOpen());
        EXPECT_TRUE(keyExists(c.path));
    }
    CKxRegKey defaults(TRUE);
    EXPECT_TRUE(defaults.IsOpen());
    EXPECT_EQ(defaults.GetRoot(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(std::u16string(defaults.GetPath()), u"Software\\Tavrel");
}

TEST_F(KxRegKeyTest, ValuesAreWrittenAndReadWithTheirStatusCodes)
{
    // Nothing is opened here; the first setter opens the key and creates it with its missing
    // parents.
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\KxLogMgr\\1.0");
    EXPECT_EQ(key.SetString(u"Help Web Server", u"http://help.example"), ERROR_SUCCESS);
    // With FALSE an existing value is left alone and the call still reports success; the read
    // below must find the first address.
    EXPECT_EQ(key.SetString(u"Help Web Server", u"http://other.example", FALSE), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORD(u"Level", 3), ERROR_SUCCESS);
    const BYTE bytes[] = {1, 2, 3};
    EXPECT_EQ(key.SetBinary(u"Blob", bytes, sizeof bytes), ERROR_SUCCESS);

    CKxString value(u"untouched");
    EXPECT_EQ(key.GetString(u"Help Web Server", value), ERROR_SUCCESS);
    EXPECT_EQ(text(value), u"http://help.example");
    EXPECT_EQ(key.GetString(u"Missing", value), ERROR_FILE_NOT_FOUND);
    // The failed read must neither empty the string nor change it, so the text of the read before
    // is still there.
    EXPECT_EQ(text(value), u"http://help.example");
    DWORD level = 0;
    EXPECT_EQ(key.GetDWORD(u"Level", &level), ERROR_SUCCESS);
    EXPECT_EQ(level, 3u);
    EXPECT_TRUE(key.ValueExists(u"Blob"));
    EXPECT_FALSE(key.ValueExists(u"Missing"));

    OLECHAR small[4];
    // Sizes are in bytes, so the four characters are announced as 8.
    DWORD size = sizeof small;
    EXPECT_EQ(key.GetString(u"Help Web Server", small, &size), ERROR_MORE_DATA);
    // The size needed comes back with the error: 19 characters and the terminator, two bytes each,
    // make 40.
    EXPECT_EQ(size, (19u + 1) * 2);

    EXPECT_EQ(key.DeleteValue(u"Blob"), ERROR_SUCCESS);
    // The first call removed the value, so the second one has to report that it is missing.
    EXPECT_EQ(key.DeleteValue(u"Blob"), ERROR_FILE_NOT_FOUND);
}

TEST_F(KxRegKeyTest, ExpandedTextLongerThanTheFirstBufferIsReadWhole)
{
    // References are expanded from the environment of the process, so the test sets the variable
    // itself.
    setenv("KXREGKEY_PART", "expanded", 1);
    std::u16string stored;
    // Sixty rounds of ten characters make 600. With the 15 characters of the reference the stored
    // text has 615, and its expansion 608.
    for (int i = 0; i < 60; ++i)
        stored += u"0123456789";
    stored += u"%KXREGKEY_PART%";
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Long");
    ASSERT_EQ(key.SetString(u"Path", stored.c_str()), ERROR_SUCCESS);
    CKxString value;
    // FALSE asks for no creation of the key, TRUE for the expansion.
    EXPECT_EQ(key.GetString(u"Path", value, FALSE, TRUE), ERROR_SUCCESS);
    EXPECT_EQ(text(value), stored.substr(0, 600) + u"expanded");
    // The environment is shared by the whole process, so the variable is taken away again for the
    // tests that follow.
    unsetenv("KXREGKEY_PART");
}

TEST_F(KxRegKeyTest, AnExpansionLongerThanTheStoredTextIsReadWhole)
{
    // Sized by the raw value, the read would cut the expansion at the raw length.
    const std::string part(3000, 'x');
    // The stored text has only 17 characters but expands to 3002: the 3000 of the variable and the
    // two angle brackets.
    setenv("KXREGKEY_LONG", part.c_str(), 1);
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Expand");
    ASSERT_EQ(key.SetString(u"Short", u"<%KXREGKEY_LONG%>"), ERROR_SUCCESS);
    // The characters are widened one by one, which is enough for plain ASCII.
    const std::u16string expected = u"<" + std::u16string(part.begin(), part.end()) + u">";
    CKxString viaKxString;
    EXPECT_EQ(key.GetString(u"Short", viaKxString, FALSE, TRUE), ERROR_SUCCESS);
    EXPECT_EQ(text(viaKxString), expected);
    // The same value is read through the second overload, which fills another string class and has
    // to size its buffer for the expansion too.
    CMfcString viaMfcString;
    EXPECT_EQ(key.GetString(u"Short", viaMfcString, FALSE, TRUE), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(viaMfcString)), expected);
    // Without expansion the references stay as written.
    EXPECT_EQ(key.GetString(u"Short", viaMfcString), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(viaMfcString)), u"<%KXREGKEY_LONG%>");
    unsetenv("KXREGKEY_LONG");
}

TEST_F(KxRegKeyTest, TheMfcStringFormReadsAnyLength)
{
    struct Case
    {
        size_t length; // characters stored; 0: no such value
        LONG status;
    };
    // With its terminator a text of 511 characters takes 512 and one of 512 takes 513, so the two
    // lie on either side of that size. 5000 is far beyond it.
    const Case cases[] = {{10, ERROR_SUCCESS},
                          {511, ERROR_SUCCESS},
                          {512, ERROR_SUCCESS},
                          {5000, ERROR_SUCCESS},
                          {0, ERROR_FILE_NOT_FOUND}};
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Mfc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::u16string stored;
        // The letters run from a to z and start again, so the comparison checks the content as
        // well as the length.
        for (size_t i = 0; i < c.length; ++i)
            stored += static_cast<char16_t>(u'a' + i % 26);
        // The name ends in the last digit of the length: 10 gives V0, 511 gives V1, 512 gives V2.
        // 5000 gives V0 again and replaces the short text stored there.
        const std::u16string name = u"V" + std::u16string(1, static_cast<char16_t>(u'0' + c.length % 10));
        if (c.length != 0) {
            ASSERT_EQ(key.SetString(name.c_str(), stored.c_str()), ERROR_SUCCESS);
        }
        // A text set beforehand shows whether a failed read leaves the string alone.
        CMfcString value(u"kept");
        EXPECT_EQ(key.GetString(c.length != 0 ? name.c_str() : u"Missing", value), c.status);
        EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(value)), c.length != 0 ? stored : u"kept");
    }
}

TEST_F(KxRegKeyTest, ValuesEnumerateAndAreCounted)
{
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Values");
    ASSERT_EQ(key.SetString(u"First", u"one"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORD(u"Second", 2), ERROR_SUCCESS);
    const BYTE bytes[] = {9, 8};
    ASSERT_EQ(key.SetBinary(u"Third", bytes, sizeof bytes), ERROR_SUCCESS);
    // A sub-key next to the values shows that the two counts do not mix.
    const CKxRegKey sub(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Values\\Sub", TRUE);
    EXPECT_EQ(key.GetValueCount(), 3);
    EXPECT_EQ(key.GetSubKeyCount(), 1);

    struct Expected
    {
        const char16_t* name;
        DWORD type;
        DWORD size;
    };
    // Sizes are in bytes: "one" with its terminator takes 4 characters, so 8; a DWORD takes 4; the
    // binary value has 2.
    const Expected expected[] = {{u"First", REG_SZ, 8}, {u"Second", REG_DWORD, 4}, {u"Third", REG_BINARY, 2}};
    for (const Expected& e : expected) {
        OLECHAR name[32];
        // On input this is the room in the buffer and on output the length of the name, so it must
        // be set again before each call.
        DWORD chars = 32;
        DWORD type = 0;
        BYTE data[16];
        DWORD size = sizeof data;
        ASSERT_EQ(key.EnumNextValue(name, &chars, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name), e.name);
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(size, e.size);
    }
    OLECHAR name[32];
    DWORD chars = 32;
    DWORD type = 0;
    // Three calls have moved the index past the last value. The data pointers may be null when
    // only name and type are wanted.
    EXPECT_EQ(key.EnumNextValue(name, &chars, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // EnumValue takes its own index and leaves the running one alone.
    chars = 32;
    EXPECT_EQ(key.EnumValue(1, name, &chars, &type), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Second");
    EXPECT_EQ(type, REG_DWORD);
    chars = 32;
    // Still past the end: EnumValue with index 1 has not moved the running index back.
    EXPECT_EQ(key.EnumNextValue(name, &chars, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Only a reset brings the enumeration back to the first value.
    key.ResetValueEnum();
    chars = 32;
    EXPECT_EQ(key.EnumNextValue(name, &chars, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"First");

    DWORD subKeys = 0, values = 0, longestName = 0, longestValue = 0;
    EXPECT_EQ(key.QueryInfo(nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &longestName, &longestValue, nullptr,
                            nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 1u);
    EXPECT_EQ(values, 3u);
    // The longest name is "Second", counted in characters without a terminator.
    EXPECT_EQ(longestName, 6u);
    // The longest value is the text "one", 8 bytes with its terminator.
    EXPECT_EQ(longestValue, 8u);
}

TEST_F(KxRegKeyTest, EnumerationAndDeletionFollowTheKeyTree)
{
    for (const char16_t* path :
         {u"Software\\Tavrel\\Tree\\A\\A1\\A11", u"Software\\Tavrel\\Tree\\A\\A2", u"Software\\Tavrel\\Tree\\B"}) {
        // Creating a path creates its missing parents, so A and A1 need no entry of their own. The
        // object closes its key at the end of each round.
        CKxRegKey make(HKEY_LOCAL_MACHINE, path, TRUE);
        ASSERT_TRUE(make.IsOpen());
    }
    CKxRegKey tree(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Tree", TRUE);
    // Only direct sub-keys count, here A and B; A1, A11 and A2 lie deeper.
    EXPECT_EQ(tree.GetSubKeyCount(), 2);
    CKxString name;
    EXPECT_EQ(tree.EnumKey(name), ERROR_SUCCESS);
    EXPECT_EQ(text(name), u"A");
    EXPECT_EQ(tree.EnumKey(name), ERROR_SUCCESS);
    EXPECT_EQ(text(name), u"B");
    // The running index is now 2, past the last sub-key; the name is emptied together with the
    // error.
    EXPECT_EQ(tree.EnumKey(name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(text(name), u"");
    // The overload with an index still finds B, although the running enumeration has come to its
    // end.
    EXPECT_EQ(tree.EnumKey(1, name), ERROR_SUCCESS);
    EXPECT_EQ(text(name), u"B");

    // The registry itself refuses a key with sub-keys; the class deletes the subtree.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Tree\\A"), ERROR_ACCESS_DENIED);
    CKxRegKey a(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Tree\\A");
    // The key was not opened before; DeleteKey works from the path and takes A1, A11 and A2 along
    // with A.
    EXPECT_EQ(a.DeleteKey(), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(u"Software\\Tavrel\\Tree\\A"));
    EXPECT_TRUE(keyExists(u"Software\\Tavrel\\Tree\\B"));
    // The handle of the parent was open during the deletion and sees the new state: 2 sub-keys
    // have become 1.
    EXPECT_EQ(tree.GetSubKeyCount(), 1);

    CKxRegKey missing(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Never");
    EXPECT_EQ(missing.DeleteKey(), ERROR_SUCCESS);
    // The deletion creates a missing key on its way, so this makes sure that nothing of it stays
    // behind.
    EXPECT_FALSE(keyExists(u"Software\\Tavrel\\Never"));
}

TEST_F(KxRegKeyTest, NoRootOrPathIsAnInvalidHandle)
{
    CKxRegKey noPath;
    // The default path has to be removed first, as a new object would otherwise open
    // Software\Tavrel.
    noPath.SetPath(u"", FALSE);
    // Even with creation allowed there is no name to create, so the class answers with its own
    // status.
    EXPECT_EQ(noPath.Open(TRUE), ERROR_INVALID_HANDLE);
    EXPECT_EQ(noPath.DeleteValue(u"x"), ERROR_INVALID_HANDLE);
    // A yes-or-no answer has no room for a status, so a key that cannot be opened reads as a
    // missing value. The counts use -1 instead.
    EXPECT_FALSE(noPath.ValueExists(u"x"));
    EXPECT_EQ(noPath.GetSubKeyCount(), -1);
    EXPECT_EQ(noPath.GetValueCount(), -1);
    CKxRegKey noRoot;
    // Here the default path stays and only the root is missing, which is the other half of the
    // condition.
    noRoot.SetRoot(nullptr, FALSE);
    EXPECT_EQ(noRoot.Open(TRUE), ERROR_INVALID_HANDLE);
    EXPECT_EQ(noRoot.Flush(), ERROR_INVALID_HANDLE);
}

TEST_F(KxRegKeyTest, AStoreThatCannotBeUsedGivesItsStatus)
{
    struct Case
    {
        const char* what;
        const char* content; // null: no store file
        LONG open;           // Open(FALSE) of a missing key
        LONG write;          // SetDWORD
    };
    const Case cases[] = {
        {"missing store", nullptr, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {"corrupt store", "not an SQLite file, only some text that is long enough to be read", ERROR_BADDB,
         ERROR_BADDB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate machine folder for each case takes the place of the fixture's, so the damaged
        // store cannot reach the other case.
        platform::TempMachineFolder machine;
        if (c.content != nullptr)
            std::ofstream(machine.file("registry.db")) << c.content;
        // The key is only described here, so Open(FALSE) is the first call to touch the store,
        // after its file has been written.
        CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Store");
        EXPECT_EQ(key.Open(FALSE), c.open);
        EXPECT_EQ(key.SetDWORD(u"Value", 1), c.write);
        // In the new store the key exists without sub-keys, so the count is 0; in the corrupt one
        // it cannot be opened, which gives -1.
        EXPECT_EQ(key.GetSubKeyCount(), c.write == ERROR_SUCCESS ? 0 : -1);
        // A missing store is an empty registry that the first write creates.
        CKxString value(u"kept");
        EXPECT_EQ(key.GetString(u"Value", value), c.write);
        // The DWORD 1 is stored as the bytes 1, 0, 0, 0. Read as text, they are the character 1
        // followed by a terminator.
        EXPECT_EQ(text(value), c.write == ERROR_SUCCESS ? u"\x1" : u"kept"); // the stored type is not tested
    }
}

TEST_F(KxRegKeyTest, AnUnreadableStoreIsRefused)
{
    // The permission bits do not bind root, so the refusal tested here could not be seen.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    {
        // The inner block closes this key before the permissions change, so the reads below start
        // with a new object.
        CKxRegKey make(HKEY_LOCAL_MACHINE, u"Software\\Tavrel", TRUE);
        ASSERT_EQ(make.SetDWORD(u"Value", 1), ERROR_SUCCESS);
    }
    std::filesystem::permissions(m_machine.file("registry.db"), std::filesystem::perms::none);
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel");
    DWORD value = 0;
    // The status must tell a store that exists but cannot be read from a missing one, which would
    // give ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(key.GetDWORD(u"Value", &value), ERROR_ACCESS_DENIED);
    // Writing must fail as well and not start a new store in place of the unreadable one.
    EXPECT_EQ(key.SetDWORD(u"Value", 2), ERROR_ACCESS_DENIED);
}

} // namespace
