// CKxRegKey against the registry store of a fresh machine folder: paths, values,
// enumeration and deletion with their Windows status codes, and a store that is
// missing, unreadable or corrupt.

#include "Common/Src/KxRegKey.h"

#include "platform/win/TempMachineFolder.h"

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
        key.SetPath(c.start, FALSE);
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
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\KxLogMgr\\1.0");
    EXPECT_EQ(key.SetString(u"Help Web Server", u"http://help.example"), ERROR_SUCCESS);
    EXPECT_EQ(key.SetString(u"Help Web Server", u"http://other.example", FALSE), ERROR_SUCCESS);
    EXPECT_EQ(key.SetDWORD(u"Level", 3), ERROR_SUCCESS);
    const BYTE bytes[] = {1, 2, 3};
    EXPECT_EQ(key.SetBinary(u"Blob", bytes, sizeof bytes), ERROR_SUCCESS);

    CKxString value(u"untouched");
    EXPECT_EQ(key.GetString(u"Help Web Server", value), ERROR_SUCCESS);
    EXPECT_EQ(text(value), u"http://help.example");
    EXPECT_EQ(key.GetString(u"Missing", value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text(value), u"http://help.example");
    DWORD level = 0;
    EXPECT_EQ(key.GetDWORD(u"Level", &level), ERROR_SUCCESS);
    EXPECT_EQ(level, 3u);
    EXPECT_TRUE(key.ValueExists(u"Blob"));
    EXPECT_FALSE(key.ValueExists(u"Missing"));

    OLECHAR small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(key.GetString(u"Help Web Server", small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, (19u + 1) * 2);

    EXPECT_EQ(key.DeleteValue(u"Blob"), ERROR_SUCCESS);
    EXPECT_EQ(key.DeleteValue(u"Blob"), ERROR_FILE_NOT_FOUND);
}

TEST_F(KxRegKeyTest, ExpandedTextLongerThanTheFirstBufferIsReadWhole)
{
    setenv("KXREGKEY_PART", "expanded", 1);
    std::u16string stored;
    for (int i = 0; i < 60; ++i)
        stored += u"0123456789";
    stored += u"%KXREGKEY_PART%";
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Long");
    ASSERT_EQ(key.SetString(u"Path", stored.c_str()), ERROR_SUCCESS);
    CKxString value;
    EXPECT_EQ(key.GetString(u"Path", value, FALSE, TRUE), ERROR_SUCCESS);
    EXPECT_EQ(text(value), stored.substr(0, 600) + u"expanded");
    unsetenv("KXREGKEY_PART");
}

TEST_F(KxRegKeyTest, EnumerationAndDeletionFollowTheKeyTree)
{
    for (const char16_t* path : {u"Software\\Tavrel\\Tree\\A\\A1\\A11", u"Software\\Tavrel\\Tree\\A\\A2",
                                 u"Software\\Tavrel\\Tree\\B"}) {
        CKxRegKey make(HKEY_LOCAL_MACHINE, path, TRUE);
        ASSERT_TRUE(make.IsOpen());
    }
    CKxRegKey tree(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Tree", TRUE);
    EXPECT_EQ(tree.GetSubKeyCount(), 2);
    CKxString name;
    EXPECT_EQ(tree.EnumKey(name), ERROR_SUCCESS);
    EXPECT_EQ(text(name), u"A");
    EXPECT_EQ(tree.EnumKey(name), ERROR_SUCCESS);
    EXPECT_EQ(text(name), u"B");
    EXPECT_EQ(tree.EnumKey(name), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(text(name), u"");
    EXPECT_EQ(tree.EnumKey(1, name), ERROR_SUCCESS);
    EXPECT_EQ(text(name), u"B");

    // The registry itself refuses a key with sub-keys; the class deletes the subtree.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Tree\\A"), ERROR_ACCESS_DENIED);
    CKxRegKey a(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Tree\\A");
    EXPECT_EQ(a.DeleteKey(), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(u"Software\\Tavrel\\Tree\\A"));
    EXPECT_TRUE(keyExists(u"Software\\Tavrel\\Tree\\B"));
    EXPECT_EQ(tree.GetSubKeyCount(), 1);

    CKxRegKey missing(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Never");
    EXPECT_EQ(missing.DeleteKey(), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(u"Software\\Tavrel\\Never"));
}

TEST_F(KxRegKeyTest, NoRootOrPathIsAnInvalidHandle)
{
    CKxRegKey noPath;
    noPath.SetPath(u"", FALSE);
    EXPECT_EQ(noPath.Open(TRUE), ERROR_INVALID_HANDLE);
    EXPECT_EQ(noPath.DeleteValue(u"x"), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(noPath.ValueExists(u"x"));
    EXPECT_EQ(noPath.GetSubKeyCount(), -1);
    CKxRegKey noRoot;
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
        LONG open;          // Open(FALSE) of a missing key
        LONG write;         // SetDWORD
    };
    const Case cases[] = {
        {"missing store", nullptr, ERROR_FILE_NOT_FOUND, ERROR_SUCCESS},
        {"corrupt store", "not an SQLite file, only some text that is long enough to be read", ERROR_BADDB,
         ERROR_BADDB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TempMachineFolder machine;
        if (c.content != nullptr)
            std::ofstream(machine.file("registry.db")) << c.content;
        CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Store");
        EXPECT_EQ(key.Open(FALSE), c.open);
        EXPECT_EQ(key.SetDWORD(u"Value", 1), c.write);
        EXPECT_EQ(key.GetSubKeyCount(), c.write == ERROR_SUCCESS ? 0 : -1);
        // A missing store is an empty registry that the first write creates.
        CKxString value(u"kept");
        EXPECT_EQ(key.GetString(u"Value", value), c.write);
        EXPECT_EQ(text(value), c.write == ERROR_SUCCESS ? u"\x1" : u"kept"); // the stored type is not tested
    }
}

TEST_F(KxRegKeyTest, AnUnreadableStoreIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    {
        CKxRegKey make(HKEY_LOCAL_MACHINE, u"Software\\Tavrel", TRUE);
        ASSERT_EQ(make.SetDWORD(u"Value", 1), ERROR_SUCCESS);
    }
    std::filesystem::permissions(m_machine.file("registry.db"), std::filesystem::perms::none);
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel");
    DWORD value = 0;
    EXPECT_EQ(key.GetDWORD(u"Value", &value), ERROR_ACCESS_DENIED);
    EXPECT_EQ(key.SetDWORD(u"Value", 2), ERROR_ACCESS_DENIED);
}

} // namespace
