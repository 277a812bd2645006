// The directory settings: a password is sent only over TLS, and only from a file that
// nobody else can read.

#include "platform/ldap/DirectorySettings.h"

#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace platform::ldap {
namespace {

// Creates the settings key if needed and stores one text value in it. A failed ASSERT_EQ ends only
// this helper, not the test that called it.
void setText(const char* name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, utf8ToUtf16(kDirectorySettingsKey).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string wide = utf8ToUtf16(value);
    // The size counts bytes and includes the terminator: "ldaps" takes (5 + 1) * 2 = 12.
    RegSetValueExW(key, utf8ToUtf16(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                   static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The steps build on one another: BindDN, once set, stays in place while Security changes.
TEST(DirectorySettingsTest, ABindAccountAlwaysTravelsOverTls)
{
    TempMachineFolder machine;
    EXPECT_EQ(readDirectorySettings().security, DirectorySecurity::None);
    setText("BindDN", "CN=svc,DC=velkar,DC=test");
    EXPECT_EQ(readDirectorySettings().security, DirectorySecurity::StartTls);
    // "none" matches neither known name, so it is the account alone that raises the security to
    // StartTls.
    setText("Security", "none");
    EXPECT_EQ(readDirectorySettings().security, DirectorySecurity::StartTls);
    // The lower-case spelling also shows that the names are compared without case.
    setText("Security", "ldaps");
    EXPECT_EQ(readDirectorySettings().security, DirectorySecurity::Ldaps);
    EXPECT_EQ(readDirectorySettings().bindDn, "CN=svc,DC=velkar,DC=test");
}

TEST(DirectorySettingsTest, PasswordFileMustBeTheUsersAlone)
{
    TempMachineFolder machine;
    const std::string path = machine.file("bind.pw");
    // The CR LF line end shows that neither character becomes part of the password.
    std::ofstream(path) << "s3cret\r\nsecond line\n";
    struct Case
    {
        mode_t mode;
        bool accepted;
    };
    // The test process owns the file it wrote, so the mode decides each case.
    for (const Case c : {Case{0600, true}, Case{0400, true}, Case{0640, false}, Case{0604, false}}) {
        chmod(path.c_str(), c.mode);
        // The old content shows that a refused file empties the password instead of leaving it
        // untouched.
        std::string password = "left over";
        EXPECT_EQ(readBindPassword(path, password), c.accepted) << std::oct << c.mode;
        EXPECT_EQ(password, c.accepted ? "s3cret" : "") << std::oct << c.mode;
    }
    std::string password;
    EXPECT_FALSE(readBindPassword(machine.file("missing"), password));
    // A folder can be opened for reading, so here the regular-file check has to refuse.
    EXPECT_FALSE(readBindPassword(machine.path(), password)); // a folder
}

} // namespace
} // namespace platform::ldap
