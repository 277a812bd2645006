// The on-box cookie jar as both sides use it: the creator's section (size, mode, unique
// names, removal on close) and the peer's open and verify, with the recorded failures,
// and the handshake setting both sides read.

#include "Common/Src/KxObcj.h"
#include "Common/Src/KxOnBoxHandshake.h"

#include "platform/com/ComRuntime.h"
#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// No two bytes are equal, so a copy or comparison at a shifted offset would show.
const BYTE kCookie[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Uses EXPECT rather than ASSERT, since a fatal assertion can stand only in a function that
// returns void. The text is copied out before VariantClear frees the string.
std::u16string nameOf(CKxOnBoxCookieJar& jar)
{
    VARIANT name;
    VariantInit(&name);
    EXPECT_EQ(jar.GetName(&name), S_OK);
    EXPECT_EQ(name.vt, VT_BSTR);
    std::u16string text = name.bstrVal != nullptr ? std::u16string(name.bstrVal) : std::u16string();
    VariantClear(&name);
    return text;
}

// Where the section of a jar's name lives in the file system.
std::string sectionPath(const std::u16string& name)
{
    // Repeats the name mapping of the jar's source, where it is local to the file. On Linux,
    // shared-memory objects show up as files under /dev/shm.
    std::string path = platform::utf16ToUtf8(name);
    for (char& c : path)
        if (c == '\\')
            c = '.';
    return "/dev/shm/" + path;
}

TEST(KxObcjTest, ThePeerVerifiesTheCookieThatWasWrittenAndRefusesAnyOther)
{
    CKxOnBoxCookieJar creator;
    ASSERT_EQ(creator.Create(), S_OK);
    ASSERT_EQ(creator.Write(kCookie, 16), S_OK);

    CKxOnBoxCookieJar peer;
    ASSERT_EQ(peer.Open(nameOf(creator).c_str()), S_OK);
    EXPECT_EQ(peer.Verify(kCookie, 16), S_OK);
    // First, middle and last byte, each with just its lowest bit flipped (1 to 0, 8 to 9, 16 to
    // 17), so a comparison that skipped either end or stopped early would be noticed.
    for (size_t i : {size_t{0}, size_t{7}, size_t{15}}) {
        BYTE other[16];
        std::memcpy(other, kCookie, 16);
        other[i] ^= 0x01;
        EXPECT_EQ(peer.Verify(other, 16), E_ACCESSDENIED) << "byte " << i;
    }
    // The peer's view outlives the creator's close; the name does not.
    const std::u16string name = nameOf(creator);
    EXPECT_EQ(creator.Close(), S_OK);
    EXPECT_EQ(peer.Verify(kCookie, 16), S_OK);
    CKxOnBoxCookieJar late;
    // The creator's Close has unlinked the object's name, so shm_open finds nothing, although the
    // peer still has the memory mapped.
    EXPECT_EQ(late.Open(name.c_str()), E_UNEXPECTED);
}

TEST(KxObcjTest, TheCreatedSectionIsOneCookieLongAndPrivateToTheAccount)
{
    CKxOnBoxCookieJar jar;
    ASSERT_EQ(jar.Create(), S_OK);
    struct stat st
    {
    };
    ASSERT_EQ(stat(sectionPath(nameOf(jar)).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16);
    // The mask drops the file-type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(jar.Close(), S_OK);
    // The path can still be built because Close keeps the jar's name; only the object is gone.
    EXPECT_NE(stat(sectionPath(nameOf(jar)).c_str(), &st), 0) << "the name is removed on close";
}

TEST(KxObcjTest, EachJarHasANewGlobalName)
{
    CKxOnBoxCookieJar first;
    CKxOnBoxCookieJar second;
    ASSERT_EQ(first.Create(), S_OK);
    ASSERT_EQ(second.Create(), S_OK);
    const std::u16string a = nameOf(first);
    const std::u16string b = nameOf(second);
    EXPECT_NE(a, b);
    for (const std::u16string& name : {a, b}) {
        // 7 characters of "Global\" and 38 of the GUID: 32 digits, 4 hyphens and 2 braces. The 8
        // characters compared next are the prefix and the opening brace.
        EXPECT_EQ(name.size(), 45u);
        EXPECT_EQ(name.substr(0, 8), u"Global\\{");
        EXPECT_EQ(name.back(), u'}');
    }
}

TEST(KxObcjTest, BadBuffersAndLengthsAreRefusedAndLeaveTheSectionAlone)
{
    CKxOnBoxCookieJar jar;
    ASSERT_EQ(jar.Create(), S_OK);
    ASSERT_EQ(jar.Write(kCookie, 16), S_OK);
    // As long as the largest length tried, so 17 and 32 are refused for the size of the section
    // and not for want of source bytes.
    const BYTE zeros[32] = {};
    struct Case
    {
        const void* data;
        LONG length;
    };
    const Case kCases[] = {{nullptr, 16}, {zeros, 0}, {zeros, -1}, {zeros, 17}, {zeros, 32}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(jar.Write(c.data, c.length), E_INVALIDARG);
        EXPECT_EQ(jar.Verify(c.data, c.length), E_INVALIDARG);
    }
    // The cookie is still whole, so none of the refused writes reached the section.
    EXPECT_EQ(jar.Verify(kCookie, 16), S_OK);
}

TEST(KxObcjTest, ANewJarHasAnEmptyNameThatCloseKeeps)
{
    CKxOnBoxCookieJar jar;
    EXPECT_EQ(nameOf(jar), u"");
    ASSERT_EQ(jar.Create(), S_OK);
    const std::u16string name = nameOf(jar);
    EXPECT_EQ(jar.Close(), S_OK);
    // The second call finds nothing left to release and must still succeed.
    EXPECT_EQ(jar.Close(), S_OK);
    EXPECT_EQ(nameOf(jar), name);
}

TEST(KxObcjTest, OpeningWhatIsNotThereRecordsTheCause)
{
    struct Case
    {
        const char16_t* name;
        ULONG error;
    };
    // Three ways to fail: a well-formed name without an object, which gets as far as shm_open; a
    // name with "/", refused before any system call with 123, the invalid-name code; and null,
    // recorded as an invalid handle.
    const Case kCases[] = {
        {u"Global\\{00000000-0000-0000-0000-000000000000}", ERROR_FILE_NOT_FOUND},
        {u"Global\\..\\..\\etc/passwd", 123},
        {nullptr, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : kCases) {
        // A fresh jar per case, so that a record left by the case before cannot satisfy the
        // checks.
        CKxOnBoxCookieJar jar;
        EXPECT_EQ(jar.Open(c.name), E_UNEXPECTED);
        LONG line = 0;
        ULONG error = 0;
        CKxString file;
        CKxString member;
        EXPECT_EQ(jar.GetLastErrorInfo(&line, &error, file, member), S_OK);
        EXPECT_GT(line, 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(std::u16string(file.GetText()), u"Common/Src/KxObcj");
        EXPECT_EQ(std::u16string(member.GetText()), u"CKxOnBoxCookieJar::Open");
    }
}

TEST(KxObcjTest, WritingWithoutASectionFailsWithAReport)
{
    platform::TempMachineFolder machine;
    // S_FALSE, for a thread that is initialised already, passes too; it also has to be balanced by
    // CoUninitialize.
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CKxOnBoxCookieJar jar;
    EXPECT_EQ(jar.Write(kCookie, 16), E_FAIL);
    EXPECT_EQ(jar.Verify(kCookie, 16), E_FAIL);
    std::vector<platform::StoredEvent> events;
    ASSERT_TRUE(platform::readStoredEvents(0, true, 100, &events));
    size_t reports = 0;
    // Other events may be stored as well, so only those with this source and id are counted.
    for (const platform::StoredEvent& event : events)
        if (event.source == "ZorvaOlvane_KxQm" && event.eventId == 100)
            ++reports;
    // One from Write and one from Verify: CheckBuffer finds no view and goes through reportCaught
    // each time.
    EXPECT_EQ(reports, 2u);
    LONG line = 0;
    ULONG error = 0;
    CKxString file;
    CKxString member;
    jar.GetLastErrorInfo(&line, &error, file, member);
    // The missing view is reported without passing SetError, so the line keeps its initial -1.
    EXPECT_EQ(line, -1) << "Write and Verify record nothing";
    CoFreeUnusedLibraries();
    CoUninitialize();
}

// Returns void because it uses ASSERT. A failed assertion leaves only this helper, and the calling
// test goes on.
void setHandshake(DWORD type, const BYTE* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKxOnBoxHandshakeKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, kKxOnBoxHandshakeValue, 0, type, data, size), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(KxObcjTest, TheHandshakeComesFromTheSettingOrIsTheBuiltInValue)
{
    struct Case
    {
        const char* name;
        bool set;
        DWORD type;
        DWORD size;
        HRESULT result;
        bool fromSetting;
    };
    // The sizes 15 and 17 lie just either side of the one accepted; the number has both the wrong
    // type and the wrong length.
    const Case kCases[] = {
        {"no setting", false, 0, 0, S_OK, false},
        {"16 binary bytes", true, REG_BINARY, 16, S_OK, true},
        {"15 bytes", true, REG_BINARY, 15, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), false},
        {"17 bytes", true, REG_BINARY, 17, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), false},
        {"a number", true, REG_DWORD, 4, HRESULT_FROM_WIN32(ERROR_INVALID_DATA), false},
    };
    // Has 17 bytes so that the longest case is backed by real data; an accepted setting is
    // compared over its first 16.
    const BYTE setting[17] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::TempMachineFolder machine;
        if (c.set)
            setHandshake(c.type, setting, c.size);
        BYTE value[16] = {};
        EXPECT_EQ(KxReadOnBoxHandshake(value), c.result);
        // Checked after failures too: the built-in value must then be in the buffer, with no part
        // of the refused setting.
        EXPECT_EQ(std::memcmp(value, c.fromSetting ? setting : kKxDefaultOnBoxHandshake, 16), 0);
    }
}

} // namespace
