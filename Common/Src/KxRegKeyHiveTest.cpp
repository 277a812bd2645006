// CKxRegKey's hive files, key security and change notification: the class's own status
// codes, a key saved and restored or loaded and unloaded through the class, a damaged
// file refused with nothing lost, and a change by another thread signalling the event.

#include "Common/Src/KxRegKey.h"

#include "platform/kernel/SecurityDescriptor.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr DWORD kGenerousMs = 60000; // only the outcome is checked, never the time

std::u16string wide(const std::string& text)
{
    return platform::utf8ToUtf16(text);
}

std::u16string text(const CKxString& s)
{
    return std::u16string(s.GetText());
}

class KxRegKeyHiveTest : public ::testing::Test
{
protected:
    // Hive files go into m_files, apart from the folder that stands for the machine in the test.
    std::string file(const std::string& name) const { return m_files.path() + "/" + name; }

    platform::TempMachineFolder m_files;   // a folder for the hive files
    platform::TempMachineFolder m_machine; // made last: the machine folder of the test
};

TEST_F(KxRegKeyHiveTest, HiveCallsNeedAKeyOrAPathAndAFileName)
{
    // The path is set but nothing is opened, so the missing key handle is the only reason for its
    // calls to fail.
    CKxRegKey closed(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Hive");
    CKxRegKey noPath;
    // A new object already holds the default path, so the path has to be emptied by hand. FALSE
    // keeps SetPath from trying to open the result.
    noPath.SetPath(u"", FALSE);
    CKxRegKey open(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Hive", TRUE);
    const std::u16string hive = wide(file("k.hiv"));
    struct Case
    {
        const char* what;
        LONG status;
    };
    // The calls run while this array is being built, in the order written; the loop below only
    // compares the statuses kept here.
    const Case cases[] = {
        {"save without an open key", closed.SaveKey(hive.c_str())},
        {"save with an empty name", open.SaveKey(u"")},
        {"save with attributes and an empty name", open.SaveKey(u"", nullptr)},
        {"restore without an open key", closed.RestoreKey(hive.c_str())},
        {"restore with an empty name", open.RestoreKey(u"")},
        {"replace without an open key", closed.ReplaceKey(hive.c_str(), hive.c_str())},
        {"replace with an empty old name", open.ReplaceKey(hive.c_str(), u"")},
        {"load without a path", noPath.LoadKey(hive.c_str())},
        {"load with an empty name", open.LoadKey(u"")},
        {"unload without a path", noPath.UnLoadKey()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, ERROR_INVALID_HANDLE) << c.what;
    // Several refused calls were given this valid name, so its absence shows that none of them got
    // as far as creating the file.
    EXPECT_FALSE(std::filesystem::exists(file("k.hiv")));
}

TEST_F(KxRegKeyHiveTest, AKeyGoesThroughAFileAndBack)
{
    CKxRegKey source(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Source", TRUE);
    ASSERT_EQ(source.SetString(u"Text", u"a text"), ERROR_SUCCESS);
    ASSERT_EQ(source.SetDWORD(u"Number", 12), ERROR_SUCCESS);
    const BYTE bytes[] = {0, 0, 7};
    ASSERT_EQ(source.SetBinary(u"Bytes", bytes, sizeof bytes), ERROR_SUCCESS);
    // Opening with TRUE also creates the missing parent Child, which gives the saved key a subtree
    // two levels deep.
    const CKxRegKey child(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Source\\Child\\Grandchild", TRUE);
    const std::u16string hive = wide(file("source.hiv"));
    ASSERT_EQ(source.SaveKey(hive.c_str()), ERROR_SUCCESS);
    // Saving never replaces a file: the second call with the same name is refused and the first
    // hive stays for the steps below.
    EXPECT_EQ(source.SaveKey(hive.c_str()), ERROR_ALREADY_EXISTS);

    // Loaded as a key of its own, changed, unloaded, and restored over another key.
    CKxRegKey loaded(HKEY_USERS, u"Velkar", FALSE);
    // Loading needs no open key. The root and path name the place where the hive appears, here
    // HKEY_USERS\Velkar.
    ASSERT_EQ(loaded.LoadKey(hive.c_str()), ERROR_SUCCESS);
    // The setter opens the loaded key on demand. The value goes into the hive file, which is why
    // the restored copy must show it later.
    ASSERT_EQ(loaded.SetDWORD(u"Added", 1), ERROR_SUCCESS);
    // The handle opened by SetDWORD has to go first, because a hive with an open key in it cannot
    // be unloaded.
    loaded.Close();
    ASSERT_EQ(loaded.UnLoadKey(), ERROR_SUCCESS);
    CKxRegKey target(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Target", TRUE);
    // This value is not in the file; it is there to show that a restore replaces the content of
    // the key and does not merge into it.
    ASSERT_EQ(target.SetString(u"Old", u"goes"), ERROR_SUCCESS);
    ASSERT_EQ(target.RestoreKey(hive.c_str()), ERROR_SUCCESS);

    CKxString value;
    EXPECT_EQ(target.GetString(u"Text", value), ERROR_SUCCESS);
    EXPECT_EQ(text(value), u"a text");
    DWORD number = 0;
    EXPECT_EQ(target.GetDWORD(u"Added", &number), ERROR_SUCCESS);
    EXPECT_EQ(number, 1u);
    EXPECT_FALSE(target.ValueExists(u"Old"));
    BYTE read[8] = {};
    DWORD size = sizeof read;
    DWORD type = 0;
    EXPECT_EQ(target.QueryValue(u"Bytes", &type, read, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    // The expected string is built with an explicit length of 3, because the data starts with zero
    // bytes and would otherwise end at the first one.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read), size), std::string("\0\0\7", 3));
    // Text, Number and Bytes come from the save and Added from the loaded hive, which makes 4; Old
    // is gone.
    EXPECT_EQ(target.GetValueCount(), 4);
    CKxRegKey grandchild(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Target\\Child\\Grandchild", FALSE);
    // Open(FALSE) does not create the key, so success means that the sub-keys really came out of
    // the file.
    EXPECT_EQ(grandchild.Open(FALSE), ERROR_SUCCESS);
}

TEST_F(KxRegKeyHiveTest, ADamagedFileIsRefusedAndTheKeyKeepsItsValues)
{
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Kept", TRUE);
    ASSERT_EQ(key.SetString(u"Value", u"still here"), ERROR_SUCCESS);
    ASSERT_EQ(key.SaveKey(wide(file("good.hiv")).c_str()), ERROR_SUCCESS);
    const auto size = std::filesystem::file_size(file("good.hiv"));
    std::filesystem::copy_file(file("good.hiv"), file("cut.hiv"));
    // The copy keeps the beginning of a good hive and loses its last 4096 bytes, so a look at the
    // start of the file alone would not reveal the damage.
    std::filesystem::resize_file(file("cut.hiv"), size - 4096);
    for (const char* name : {"cut.hiv", "good.hiv.txt"}) {
        SCOPED_TRACE(name);
        // The second name has no file yet, so it is written here as plain text. The temporary
        // stream is closed at the end of the statement, before RestoreKey reads the file.
        if (std::string(name).ends_with(".txt"))
            std::ofstream(file(name)) << "Windows Registry Editor Version 5.00";
        EXPECT_EQ(key.RestoreKey(wide(file(name)).c_str()), ERROR_BADDB);
        CKxString value;
        // Read after each refused restore, so a restore that emptied the key before checking the
        // file would be caught.
        EXPECT_EQ(key.GetString(u"Value", value), ERROR_SUCCESS);
        EXPECT_EQ(text(value), u"still here");
    }
}

TEST_F(KxRegKeyHiveTest, SecurityGivenAtConstructionIsKept)
{
    // A self-relative descriptor starts with a 20-byte header: revision, one padding byte, a
    // 16-bit control word and four 32-bit offsets. The offsets stay zero, so no owner, group or
    // list follows.
    std::string sd(20, '\0');
    sd[0] = 1;
    const WORD control = SE_SELF_RELATIVE | SE_DACL_PRESENT; // a present, null DACL
    std::memcpy(sd.data() + 2, &control, 2);
    // Writing a DACL needs WRITE_DAC, which KEY_ALL_ACCESS includes. The constructor opens the key
    // first and then applies the descriptor.
    CKxRegKey key(u"Software\\Tavrel\\Secured", KEY_ALL_ACCESS, DACL_SECURITY_INFORMATION, sd.data(), TRUE);
    ASSERT_TRUE(key.IsOpen());
    char read[64];
    DWORD size = sizeof read;
    ASSERT_EQ(key.GetKeySecurity(DACL_SECURITY_INFORMATION, read, &size), ERROR_SUCCESS);
    // The size went in as 64 and comes back as the length used, so this checks both the 20 bytes
    // and their count.
    EXPECT_EQ(std::string(read, size), sd);
    // The default access has no WRITE_DAC.
    CKxRegKey plain(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Secured", TRUE);
    EXPECT_EQ(plain.SetKeySecurity(DACL_SECURITY_INFORMATION, sd.data()), ERROR_ACCESS_DENIED);
    // Four bytes cannot hold the descriptor; the call must report the 20 bytes needed in the same
    // variable.
    size = 4;
    EXPECT_EQ(plain.GetKeySecurity(DACL_SECURITY_INFORMATION, read, &size), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 20u);
}

TEST_F(KxRegKeyHiveTest, AChangeByAnotherThreadSignalsTheEvent)
{
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Watched", TRUE);
    // The event resets itself after a successful wait and starts unsignalled, so a signal can only
    // come from the registration below.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The subtree flag is needed because the change is made in a sub-key. The filter names value
    // writes only, and the asynchronous form returns at once.
    ASSERT_EQ(key.NotifyChange(TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE), ERROR_SUCCESS);
    // Another key changing is no change of this one.
    CKxRegKey other(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Other", TRUE);
    ASSERT_EQ(other.SetDWORD(u"Value", 1), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    std::thread writer([] {
        // Creating Below is a change of name, which the filter leaves out; the SetDWORD after it
        // is the change being waited for.
        CKxRegKey below(HKEY_LOCAL_MACHINE, u"Software\\Tavrel\\Watched\\Below", TRUE);
        below.SetDWORD(u"Value", 2);
    });
    // A failed EXPECT goes on to the join, whereas leaving the test here would destroy a joinable
    // thread and end the program.
    EXPECT_EQ(WaitForSingleObject(event, kGenerousMs), WAIT_OBJECT_0);
    // The signal can arrive before the writer has finished with its key, so the thread is joined
    // before the event is closed.
    writer.join();
    CloseHandle(event);
}

} // namespace
