// Value enumeration, key information, key security and the connection to a machine's
// registry, against the store of a fresh machine folder.

#include "platform/registry/Registry.h"

#include "platform/kernel/SecurityDescriptor.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Runs the registry calls on a machine folder made anew for each test, so two tests can use the
// same key path without seeing each other's values or security. A test makes its keys with
// create(), fills them through setText() or RegSetValueExW, then reads them back and compares
// status codes, counts and sizes. Sizes of text are in bytes and include the closing NUL, while
// name lengths are in characters without it. Handles are closed by hand at the end of the test
// that opened them.
class RegistryKeyInfoTest : public ::testing::Test
{
protected:
    // RegCreateKeyExW opens the key if it is already there, so a second call with narrower access
    // gives another handle on the same key. A failure is recorded and the test goes on with a null
    // handle. The caller closes the handle.
    HKEY create(const char16_t* path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    // The size passed is in bytes with the NUL: ten characters give (10 + 1) * 2 = 22. A failed
    // ASSERT leaves only this helper, not the test that called it.
    static void setText(HKEY key, const char16_t* name, const std::u16string& text)
    {
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }

    TempMachineFolder m_machine;
};

TEST_F(RegistryKeyInfoTest, ValuesEnumerateInOrderOfFirstWriting)
{
    HKEY key = create(u"Software\\Values");
    setText(key, u"Zeta", u"last name first");
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueExW(key, u"alpha", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    // The empty name is the key's default value. It takes its place in the order like the others,
    // and null data is accepted with a size of 0.
    ASSERT_EQ(RegSetValueExW(key, u"", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    setText(key, u"ZETA", u"rewritten"); // keeps its place and its first spelling

    struct Expected
    {
        const char16_t* name;
        DWORD type;
        DWORD size;
    };
    // The 20 is the size of "rewritten", (9 + 1) * 2; the first text would give 32. So the first
    // row shows new data under the old spelling "Zeta".
    const Expected expected[] = {{u"Zeta", REG_SZ, 20}, {u"alpha", REG_DWORD, 4}, {u"", REG_BINARY, 0}};
    for (DWORD i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        char16_t name[32];
        // Set again in each round because the call overwrites it: capacity with the NUL going in,
        // length without it coming out. For "Zeta" 32 becomes 4.
        DWORD chars = 32;
        DWORD type = 0;
        BYTE data[64];
        DWORD size = sizeof data;
        ASSERT_EQ(RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name), expected[i].name);
        EXPECT_EQ(chars, std::char_traits<char16_t>::length(expected[i].name));
        EXPECT_EQ(type, expected[i].type);
        EXPECT_EQ(size, expected[i].size);
    }
    char16_t name[32];
    DWORD chars = 32;
    // Three values take indexes 0 to 2, so index 3 is the first past the end, which is how a
    // caller's loop learns to stop.
    EXPECT_EQ(RegEnumValueW(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

// Reads the one value at index 0 with buffers just large enough and just too small, then checks
// the access right and the required name buffer.
TEST_F(RegistryKeyInfoTest, EnumerationReportsWhatDoesNotFit)
{
    HKEY key = create(u"Software\\Values");
    setText(key, u"Name", u"0123456789");
    struct Case
    {
        DWORD nameChars;
        bool withData;
        DWORD dataBytes;
        LONG status;
        DWORD sizeAfter;
    };
    // In the first row the size stays 64: a name that does not fit ends the call before the data
    // size is reported. The third row is one byte short of the 22 that "0123456789" needs, and
    // still learns the full size.
    const Case cases[] = {
        {4, true, 64, ERROR_MORE_DATA, 64}, // "Name" needs 5 with its NUL
        {5, true, 64, ERROR_SUCCESS, 22},
        {5, true, 21, ERROR_MORE_DATA, 22}, // the data tells the size it needs
        {5, false, 0, ERROR_SUCCESS, 22},   // no buffer: only the size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nameChars << " " << c.dataBytes);
        char16_t name[8];
        // The call writes to both the length and the size, so each case works on copies of its
        // constants.
        DWORD chars = c.nameChars;
        BYTE data[64];
        DWORD size = c.dataBytes;
        EXPECT_EQ(RegEnumValueW(key, 0, name, &chars, nullptr, nullptr, c.withData ? data : nullptr, &size), c.status);
        EXPECT_EQ(size, c.sizeAfter);
    }
    HKEY readOnly = nullptr;
    // Listing values needs KEY_QUERY_VALUE. This handle may only list sub-keys, which is a
    // different right, so the call below is denied.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Values", 0, KEY_ENUMERATE_SUB_KEYS, &readOnly),
              ERROR_SUCCESS);
    char16_t name[8];
    DWORD chars = 8;
    EXPECT_EQ(RegEnumValueW(readOnly, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    // The data buffer may be null, as in the last case above, but the name buffer may not, even on
    // a handle with full access.
    EXPECT_EQ(RegEnumValueW(key, 0, nullptr, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(readOnly);
    RegCloseKey(key);
}

TEST_F(RegistryKeyInfoTest, InformationCountsAndMeasuresTheKey)
{
    HKEY key = create(u"Software\\Info");
    // Closing the handles at once does not remove the keys; they stay in the store and are counted
    // below.
    RegCloseKey(create(u"Software\\Info\\Short"));
    RegCloseKey(create(u"Software\\Info\\AMuchLongerName"));
    setText(key, u"V", u"\u00e9t\u00e9"); // 3 characters: 8 bytes as wide text
    const BYTE bytes[10] = {};
    // Ten bytes make this the largest value, ahead of the 8 bytes of text, and its 11-character
    // name the longest.
    ASSERT_EQ(RegSetValueExW(key, u"LongestName", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);

    // The class length starts at 9 and the class buffer at "xyz", so the empty results checked
    // below must have been written by the call.
    DWORD subKeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValue = 0, security = 0;
    char16_t cls[4] = u"xyz";
    DWORD classChars = 4;
    FILETIME written;
    ASSERT_EQ(RegQueryInfoKeyW(key, cls, &classChars, nullptr, &subKeys, &maxSubKey, &maxClass, &values, &maxValueName,
                               &maxValue, &security, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // The length of "AMuchLongerName" in characters, without a NUL; a caller must add one when it
    // sizes a buffer from this.
    EXPECT_EQ(maxSubKey, 15u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxValueName, 11u);
    EXPECT_EQ(maxValue, 10u);
    // No security was set on this key, so the size is that of the empty descriptor, not 0.
    EXPECT_EQ(security, kEmptyDescriptorSize);
    EXPECT_EQ(std::u16string(cls), u"");
    EXPECT_EQ(maxClass, 0u);
    // FILETIME counts 100 ns steps from 1601, so its high half is non-zero for any present-day
    // time and zero if the field was merely cleared.
    EXPECT_NE(written.dwHighDateTime, 0u);

    // A missing store is an empty registry: the hive has nothing.
    TempMachineFolder empty;
    // Both counts start at 99 so that a zero can only come from the call. The other outputs are
    // null, which shows that each of them may be left out.
    subKeys = values = 99;
    EXPECT_EQ(RegQueryInfoKeyW(HKEY_USERS, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
}

// A self-relative descriptor with the given owner sub-authority and a DACL of one ACE.
std::string descriptor(DWORD ownerRid, bool withDacl)
{
    // The header is 20 bytes: revision at 0, control at 2, then the offsets of owner, group, SACL
    // and DACL at 4, 8, 12 and 16. An offset left at 0 means that the part is absent.
    std::string sd(20, '\0');
    sd[0] = 1;
    WORD control = SE_SELF_RELATIVE | (withDacl ? SE_DACL_PRESENT : 0);
    std::memcpy(sd.data() + 2, &control, 2);
    const DWORD ownerOffset = 20;
    std::memcpy(sd.data() + 4, &ownerOffset, 4);
    // A SID of 8 + 4 * 1 = 12 bytes: revision 1, one sub-authority, authority 5. The last four
    // bytes are filled with ownerRid below.
    const unsigned char sid[12] = {1, 1, 0, 0, 0, 0, 0, 5};
    std::string owner(reinterpret_cast<const char*>(sid), sizeof sid);
    std::memcpy(owner.data() + 8, &ownerRid, 4);
    sd += owner;
    if (withDacl) {
        // Taken before the ACL is appended, so it is the place where the ACL will begin: 20 + 12 =
        // 32.
        const DWORD daclOffset = static_cast<DWORD>(sd.size());
        std::memcpy(sd.data() + 16, &daclOffset, 4);
        std::string acl(8, '\0');
        acl[0] = 2;
        // The ACL size covers its 8-byte header and the one ACE. The ACE's 20 bytes are a 4-byte
        // header, a 4-byte mask and a 12-byte SID, of which only the size is filled in.
        const WORD aclSize = 8 + 20, count = 1, aceSize = 20;
        std::memcpy(acl.data() + 2, &aclSize, 2);
        std::memcpy(acl.data() + 4, &count, 2);
        std::string ace(20, '\0');
        std::memcpy(ace.data() + 2, &aceSize, 2);
        sd += acl + ace;
    }
    return sd;
}

// Sets two parts, replaces one, and reads both back. The owners differ (18 and 32), so the result
// shows which call each part came from.
TEST_F(RegistryKeyInfoTest, SecurityIsKeptPartByPart)
{
    HKEY key = create(u"Software\\Secured");
    const std::string first = descriptor(18, true);
    ASSERT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, first.data()),
              ERROR_SUCCESS);
    // Only the owner changes; the DACL set before stays.
    const std::string second = descriptor(32, false);
    ASSERT_EQ(RegSetKeySecurity(key, OWNER_SECURITY_INFORMATION, second.data()), ERROR_SUCCESS);

    DWORD size = 0;
    // With no buffer and a size of 0 the call fails but reports the size needed, which the next
    // call uses.
    EXPECT_EQ(RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, &size),
              ERROR_INSUFFICIENT_BUFFER);
    std::string read(size, '\0');
    ASSERT_EQ(RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, read.data(), &size),
              ERROR_SUCCESS);
    SecurityParts parts;
    // Parts are compared after parsing rather than as raw bytes, since the store need not lay out
    // a descriptor as it was passed in.
    ASSERT_EQ(parseSecurityDescriptor(read, &parts), ERROR_SUCCESS);
    SecurityParts expectedOwner, expectedDacl;
    ASSERT_EQ(parseSecurityDescriptor(second, &expectedOwner), ERROR_SUCCESS);
    ASSERT_EQ(parseSecurityDescriptor(first, &expectedDacl), ERROR_SUCCESS);
    EXPECT_EQ(parts.owner, expectedOwner.owner);
    EXPECT_EQ(parts.dacl, expectedDacl.dacl);
    EXPECT_TRUE(parts.control & SE_DACL_PRESENT);

    // Asked for the owner alone, the DACL is left out.
    size = static_cast<DWORD>(read.size());
    ASSERT_EQ(RegGetKeySecurity(key, OWNER_SECURITY_INFORMATION, read.data(), &size), ERROR_SUCCESS);
    // The buffer was sized for owner and DACL, so it is cut to the size now reported before it is
    // parsed.
    read.resize(size);
    ASSERT_EQ(parseSecurityDescriptor(read, &parts), ERROR_SUCCESS);
    EXPECT_TRUE(parts.dacl.empty());
    EXPECT_EQ(parts.owner, expectedOwner.owner);
    RegCloseKey(key);
}

TEST_F(RegistryKeyInfoTest, SecurityCallsGiveTheirStatusCodes)
{
    // Two handles on one key with different rights, so the denied cases below depend on the handle
    // and not on the key.
    HKEY all = create(u"Software\\Secured");
    HKEY readWrite = create(u"Software\\Secured", KEY_READ | KEY_WRITE);
    const std::string good = descriptor(18, true);
    std::string absolute = good;
    // SE_SELF_RELATIVE is 0x8000, which lies in the high byte of the control word at offset 3.
    // SE_DACL_PRESENT lies in the low byte and stays set.
    absolute[3] = 0; // control without SE_SELF_RELATIVE
    std::string badRevision = good;
    badRevision[0] = 2;
    std::string badAcl = good;
    // Header 20, owner 12, then 2 into the ACL: byte 34 is the low byte of the ACL size, which
    // goes from 28 to 6.
    badAcl[static_cast<size_t>(20 + 12 + 2)] = 6; // ACL size not a multiple of 4
    struct Case
    {
        const char* what;
        HKEY key;
        DWORD information;
        const void* sd;
        LONG status;
    };
    // KEY_READ and KEY_WRITE together hold neither WRITE_DAC nor WRITE_OWNER, so the same
    // descriptor that succeeds in the first row is denied through readWrite.
    const Case cases[] = {
        {"good", all, DACL_SECURITY_INFORMATION, good.data(), ERROR_SUCCESS},
        {"null", all, DACL_SECURITY_INFORMATION, nullptr, ERROR_INVALID_PARAMETER},
        {"absolute", all, DACL_SECURITY_INFORMATION, absolute.data(), ERROR_INVALID_SECURITY_DESCR},
        {"revision", all, DACL_SECURITY_INFORMATION, badRevision.data(), ERROR_INVALID_SECURITY_DESCR},
        {"acl", all, DACL_SECURITY_INFORMATION, badAcl.data(), ERROR_INVALID_SECURITY_DESCR},
        {"no WRITE_DAC", readWrite, DACL_SECURITY_INFORMATION, good.data(), ERROR_ACCESS_DENIED},
        {"no WRITE_OWNER", readWrite, OWNER_SECURITY_INFORMATION, good.data(), ERROR_ACCESS_DENIED},
        {"closed", reinterpret_cast<HKEY>(0x10), DACL_SECURITY_INFORMATION, good.data(), ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RegSetKeySecurity(c.key, c.information, c.sd), c.status);
    }
    // Reading needs READ_CONTROL, which KEY_READ holds; the SACL needs more.
    char buffer[256];
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegGetKeySecurity(readWrite, DACL_SECURITY_INFORMATION, buffer, &size), ERROR_SUCCESS);
    // Set again because the call before replaced it with the size it returned. Reading a SACL
    // takes ACCESS_SYSTEM_SECURITY, which KEY_READ does not include.
    size = sizeof buffer;
    EXPECT_EQ(RegGetKeySecurity(readWrite, SACL_SECURITY_INFORMATION, buffer, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(readWrite);
    RegCloseKey(all);
}

TEST_F(RegistryKeyInfoTest, OnlyThisMachinesRegistryCanBeReached)
{
    char host[256] = {};
    // One byte less than the zeroed array, so the name ends in a NUL even if it was cut short.
    gethostname(host, sizeof host - 1);
    const std::u16string hostName(host, host + std::strlen(host));
    struct Case
    {
        std::u16string machine; // "-": null
        HKEY hive;
        LONG status;
    };
    // Null, an empty name, a dot and the host's own name all mean this machine. The fifth row has
    // a valid machine but a hive that cannot be connected to, which gives a different error from
    // an unknown machine.
    const Case cases[] = {
        {u"-", HKEY_LOCAL_MACHINE, ERROR_SUCCESS},         {u"", HKEY_USERS, ERROR_SUCCESS},
        {u".", HKEY_LOCAL_MACHINE, ERROR_SUCCESS},         {u"\\\\" + hostName, HKEY_LOCAL_MACHINE, ERROR_SUCCESS},
        {u"-", HKEY_CLASSES_ROOT, ERROR_INVALID_HANDLE},   {u"ELSEWHERE", HKEY_LOCAL_MACHINE, ERROR_BAD_NETPATH},
        {u"\\\\ELSEWHERE", HKEY_USERS, ERROR_BAD_NETPATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine.begin(), c.machine.end()));
        // Starts non-null, so the check for null after a failure shows that the call cleared it.
        HKEY remote = reinterpret_cast<HKEY>(0x1);
        EXPECT_EQ(RegConnectRegistryW(c.machine == u"-" ? nullptr : c.machine.c_str(), c.hive, &remote), c.status);
        // A successful connection hands back the predefined hive itself, and closing that succeeds
        // too.
        EXPECT_EQ(remote, c.status == ERROR_SUCCESS ? c.hive : nullptr);
        if (remote != nullptr) {
            EXPECT_EQ(RegCloseKey(remote), ERROR_SUCCESS);
        }
    }
}

} // namespace
} // namespace platform
