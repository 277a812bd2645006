/*
 * Tests the shared-block string through its text and, by way of GetData(), its block header, so
 * that sharing, room and locking are checked along with the content. The fixture's KxAssertCapture
 * collects assertion reports: some tests of valid calls expect none, and the test of bad arguments
 * expects an exact list in order. Resource tests attach strings to a made-up module handle, and
 * tests of warnings swap the trace sink and put the previous one back.
 */
#include "Common/Src/MfcString.h"

#include "Common/testing/KxAssertCapture.h"

#include "platform/text/DebugOutput.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The stored length is used, so a wrong nDataLength shows up here instead of being hidden by a
// search for the terminator.
std::u16string text(const CMfcString& s)
{
    return std::u16string(static_cast<const WCHAR*>(s), static_cast<size_t>(s.GetLength()));
}

class MfcStringTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

struct WriteCase
{
    const char* name;
    std::function<void(CMfcString&)> change;
    std::u16string expected;
};

TEST_F(MfcStringTest, CopySharesTheBlockUntilTheCopyChanges)
{
    // The GetBuffer case asks for 1 character but writes at index 1, which is inside the block
    // because the private copy keeps room for all 3.
    const WriteCase cases[] = {
        {"SetAt", [](CMfcString& s) { s.SetAt(0, u'X'); }, u"Xbc"},
        {"MakeUpper", [](CMfcString& s) { s.MakeUpper(); }, u"ABC"},
        {"MakeReverse", [](CMfcString& s) { s.MakeReverse(); }, u"cba"},
        {"append", [](CMfcString& s) { s += u"d"; }, u"abcd"},
        {"append char", [](CMfcString& s) { s += u'!'; }, u"abc!"},
        {"GetBuffer", [](CMfcString& s) { s.GetBuffer(1)[1] = u'Y'; }, u"aYc"},
        {"ReleaseBuffer", [](CMfcString& s) { s.ReleaseBuffer(1); }, u"a"},
        {"assign", [](CMfcString& s) { s = u"z"; }, u"z"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMfcString first(u"abc");
        CMfcString copy(first);
        // Stops the test if nothing is shared, since the checks after the change would then prove
        // nothing.
        ASSERT_EQ(copy.GetData(), first.GetData());
        EXPECT_EQ(first.GetData()->nRefs, 2);
        c.change(copy);
        EXPECT_EQ(text(copy), c.expected);
        EXPECT_EQ(text(first), u"abc");
        EXPECT_NE(copy.GetData(), first.GetData());
        // The change must also drop the copy's reference, taking the count from 2 back to 1.
        EXPECT_EQ(first.GetData()->nRefs, 1);
    }
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(MfcStringTest, EmptyStringsShareTheEmptyBlockWhichIsNeverWritten)
{
    CMfcString a;
    CMfcString b(static_cast<const WCHAR*>(nullptr));
    CMfcString c(u"");
    CMfcString d(u"x");
    // d had a block of its own; emptying it gives that up and returns d to the shared one.
    d.Empty();
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetData(), c.GetData());
    EXPECT_EQ(a.GetData(), d.GetData());
    EXPECT_EQ(a.GetData()->nRefs, -1);

    WCHAR* buffer = a.GetBuffer(0);
    EXPECT_EQ(buffer, static_cast<const WCHAR*>(CMfcString::GetEmptyString()));
    EXPECT_EQ(a.GetData()->nAllocLength, 0);
    // With a room of 0 the search for a terminator ends at once. Neither this call nor those down
    // to the next check may allocate a block or change the shared one.
    a.ReleaseBuffer();
    a.LockBuffer();
    a.UnlockBuffer();
    a.FreeExtra();
    a.MakeUpper();
    a.GetBufferSetLength(0);
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetData()->nRefs, -1);
    EXPECT_EQ(a.GetData()->nDataLength, 0);
    EXPECT_EQ(*static_cast<const WCHAR*>(a), 0);
}

TEST_F(MfcStringTest, BorrowedBufferKeepsItsRoomAndTakesTheWrittenLength)
{
    CMfcString s(u"old");
    WCHAR* buffer = s.GetBuffer(512);
    // The fourth character is the terminator, which ReleaseBuffer needs to find the length 3 in a
    // room of 512.
    std::memcpy(buffer, u"new", 4 * sizeof(WCHAR));
    s.ReleaseBuffer();
    EXPECT_EQ(text(s), u"new");
    EXPECT_EQ(s.GetData()->nDataLength, 3);
    EXPECT_EQ(s.GetData()->nAllocLength, 512);

    // Room enough and one reference: appending stays in the block.
    const CMfcStringData* block = s.GetData();
    s += u"er";
    s += CMfcString(u" text");
    EXPECT_EQ(s.GetData(), block);
    EXPECT_EQ(text(s), u"newer text");

    // The text now has 3 + 2 + 5 = 10 characters, so the room shrinks from 512 to 10.
    s.FreeExtra();
    EXPECT_EQ(s.GetData()->nAllocLength, 10);
    EXPECT_EQ(text(s), u"newer text");
}

TEST_F(MfcStringTest, AppendingItselfAndAssigningItsOwnTailAreSafe)
{
    CMfcString s(u"ab");
    // 2 + 2 characters exceed the room of 2, so the text moves to a new block while the old one
    // still serves as the source.
    s += s;
    EXPECT_EQ(text(s), u"abab");
    // The source lies inside the target's block. Its 3 characters fit the room of 4, so they move
    // down by one position in place.
    s = static_cast<const WCHAR*>(s) + 1;
    EXPECT_EQ(text(s), u"bab");
    EXPECT_EQ(text(u"<" + s + CMfcString(u">")), u"<bab>");
    // A joined length of 0 must return before newData, which throws for it.
    EXPECT_EQ(text(CMfcString() + CMfcString()), u"");
}

TEST_F(MfcStringTest, LockedBufferIsNeverShared)
{
    CMfcString locked(u"abc");
    locked.LockBuffer();
    CMfcString copy(locked);
    EXPECT_NE(copy.GetData(), locked.GetData());
    CMfcString target(u"xyz");
    CMfcString other(u"123");
    locked = other; // a locked target takes a copy of the text into its own block
    EXPECT_NE(locked.GetData(), other.GetData());
    EXPECT_EQ(text(locked), u"123");
    // The 3 new characters fit the room of 3, so the locked block stays in use with its lock.
    EXPECT_EQ(locked.GetData()->nRefs, -1);
    target = locked; // a locked source is copied, not shared
    EXPECT_NE(target.GetData(), locked.GetData());
    locked.UnlockBuffer();
    // Unlocking made the count an ordinary 1, so the same assignment now shares the block and
    // raises it to 2.
    target = locked;
    EXPECT_EQ(target.GetData(), locked.GetData());
    EXPECT_EQ(locked.GetData()->nRefs, 2);
}

TEST_F(MfcStringTest, GetBufferOnALockedBufferWarnsAndUnlocks)
{
    std::vector<std::u16string> trace;
    platform::TraceSink previous = platform::setTraceSink([&trace](const std::u16string& t) { trace.push_back(t); });
    CMfcString s(u"ab");
    s.LockBuffer();
    // 100 exceeds the room of 2, so the text moves to a new block, which starts with count 1 and
    // is therefore unlocked.
    s.GetBuffer(100);
    // The sink refers to the local trace, so it must be replaced before that vector is gone.
    platform::setTraceSink(previous);
    EXPECT_EQ(trace,
              std::vector<std::u16string>{u"Warning: GetBuffer on locked CMfcString creates unlocked CMfcString!\n"});
    EXPECT_EQ(s.GetData()->nRefs, 1);
    EXPECT_EQ(text(s), u"ab");
}

struct LoadCase
{
    UINT id;
    BOOL result;
    size_t length;
    int room; // -1: not checked
};

TEST_F(MfcStringTest, LoadStringReadsResourcesOfAnyLength)
{
    auto* module = reinterpret_cast<HINSTANCE>(0x5102);
    platform::setModuleStrings(module, {{1, std::u16string(300, u'x')},
                                        {2, std::u16string(254, u'y')},
                                        {3, std::u16string(255, u'z')},
                                        {4, u"short"},
                                        {17, u""}});
    // Id 2 fits the first buffer (256 - 254 = 2) and is assigned with exact room. Ids 1 and 3 both
    // fill it with 255 characters, so a second pass with a room of 511 decides. Id 17 exists but
    // is empty and gives FALSE, like the missing ids 5 and 400.
    const LoadCase cases[] = {
        {1, TRUE, 300, 511}, {2, TRUE, 254, 254}, {3, TRUE, 255, 511}, {4, TRUE, 5, 5},
        {17, FALSE, 0, 0},   {5, FALSE, 0, 0},    {400, FALSE, 0, 0},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.id);
        CMfcString s;
        EXPECT_EQ(s.LoadString(module, c.id), c.result);
        EXPECT_EQ(static_cast<size_t>(s.GetLength()), c.length);
        EXPECT_EQ(s.GetData()->nAllocLength, c.room);
    }
    // A load into a string with room reuses its block.
    CMfcString s(u"previous");
    const CMfcStringData* block = s.GetData();
    // The failed load assigns an empty text, which fits any room, so the block is kept.
    EXPECT_FALSE(s.LoadString(module, 5));
    EXPECT_EQ(s.GetData(), block);
    EXPECT_TRUE(s.IsEmpty());
    platform::setModuleStrings(module, {});
}

TEST_F(MfcStringTest, ImplicitLoadOfAMissingResourceWarnsAndStaysEmpty)
{
    auto* module = reinterpret_cast<HINSTANCE>(0x5103);
    platform::setModuleStrings(module, {{7, u"seven"}});
    std::vector<std::u16string> trace;
    platform::TraceSink previous = platform::setTraceSink([&trace](const std::u16string& t) { trace.push_back(t); });
    // The pointer values 7 and 8 are taken as resource ids. Only the missing one may leave a line
    // in the trace.
    CMfcString found(reinterpret_cast<const WCHAR*>(7), module);
    CMfcString missing(reinterpret_cast<const WCHAR*>(8), module);
    platform::setTraceSink(previous);
    platform::setModuleStrings(module, {});
    EXPECT_EQ(text(found), u"seven");
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(trace, std::vector<std::u16string>{u"Warning: implicit LoadString(8) failed\n"});
}

TEST_F(MfcStringTest, LoadStringFromModuleWithoutRoomWritesNothing)
{
    auto* module = reinterpret_cast<HINSTANCE>(0x5104);
    platform::setModuleStrings(module, {{1, u"one"}});
    WCHAR buffer[4] = {u'q', u'q', u'q', u'q'};
    // A room of 0 returns before the buffer is touched, whereas the missing id 2 further down does
    // write a terminator.
    EXPECT_EQ(CMfcString::LoadStringFromModule(module, 1, buffer, 0), 0);
    EXPECT_EQ(buffer[0], u'q');
    EXPECT_EQ(CMfcString::LoadStringFromModule(module, 1, nullptr, 4), 0);
    EXPECT_EQ(CMfcString::LoadStringFromModule(module, 1, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"one");
    EXPECT_EQ(CMfcString::LoadStringFromModule(module, 2, buffer, 4), 0);
    EXPECT_EQ(buffer[0], 0);
    platform::setModuleStrings(module, {});
}

struct ExtractCase
{
    const WCHAR* full;
    int index;
    WCHAR sep;
    BOOL result;
    std::u16string out;
};

TEST_F(MfcStringTest, ExtractSubStringFindsFieldsAndStopsAtTheEnd)
{
    // "a,b,c" has fields 0 to 2, so index 3 fails and empties the result. Even an empty text has
    // one field, number 0. Separator 0 matches nothing, because the search ends at the terminator.
    const ExtractCase cases[] = {
        {u"a,b,c", 2, u',', TRUE, u"c"}, {u"a,b,c", 3, u',', FALSE, u""}, {u"a,b,c", 0, u',', TRUE, u"a"},
        {u"a,,c", 1, u',', TRUE, u""},   {u"", 0, u',', TRUE, u""},       {u"", 1, u',', FALSE, u""},
        {u"abc", 1, 0, FALSE, u""},      {u"abc", 0, 0, TRUE, u"abc"},    {nullptr, 0, u',', FALSE, u"keep"},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.index);
        // The starting text tells an emptied result from one left untouched, as for the null text.
        CMfcString out(u"keep");
        EXPECT_EQ(CMfcString::ExtractSubString(out, c.full, c.index, c.sep), c.result);
        EXPECT_EQ(text(out), c.out);
    }
}

TEST_F(MfcStringTest, FindLooksOnlyInsideTheText)
{
    // Positions run from 0 to 5: start 5 still finds the last character, and start 6, where the
    // terminator is, finds nothing.
    const CMfcString s(u"abcabc");
    const struct
    {
        WCHAR ch;
        int start;
        int found;
    } cases[] = {{u'b', 0, 1},    {u'b', 2, 4},   {u'c', 5, 5}, {u'a', 6, -1},
                 {u'a', 100, -1}, {u'a', -1, -1}, {u'z', 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(s.Find(c.ch, c.start), c.found) << c.start;
    EXPECT_EQ(CMfcString().Find(u'a'), -1);
    EXPECT_EQ(s.FindOneOf(u"xc"), 2);
    EXPECT_EQ(s.FindOneOf(u"xyz"), -1);
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(MfcStringTest, BadArgumentsAreReportedAndNeverWriteOutsideTheBlock)
{
    CMfcString s(u"abc");
    // Index 3 fails only the upper test and -1 only the lower one, so each call adds a single
    // report.
    s.SetAt(3, u'x');
    s.SetAt(-1, u'x');
    EXPECT_EQ(text(s), u"abc");
    EXPECT_EQ(s.FindOneOf(nullptr), -1);
    s.GetBuffer(-5);
    EXPECT_EQ(text(s), u"abc");
    // 1000 is cut to the room of 3, so the length stays 3. The -7 below is not the special value
    // -1 and becomes 0.
    s.ReleaseBuffer(1000);
    EXPECT_EQ(s.GetLength(), 3);
    s.ReleaseBuffer(-7);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(m_reports.texts(),
              (std::vector<std::u16string>{u"nIndex < GetData()->nDataLength", u"nIndex >= 0",
                                           u"PrivAfxIsValidString(lpszCharSet)", u"nMinBufLength >= 0",
                                           u"nNewLength <= GetData()->nAllocLength", u"nNewLength >= 0"}));
}

TEST_F(MfcStringTest, LengthsBeyondTheIntRangeThrowOutOfMemoryAndKeepTheText)
{
    CMfcString s(u"abc");
    for (int length : {INT_MAX, INT_MAX - 1 + 1}) {
        try {
            // newData throws before AllocBuffer replaces the pointer, which is why the text and
            // count checked at the end are unchanged.
            s.GetBuffer(length);
            ADD_FAILURE() << "no exception";
        } catch (HRESULT hr) {
            EXPECT_EQ(hr, E_OUTOFMEMORY);
        }
    }
    EXPECT_THROW(s.GetBufferSetLength(INT_MAX), HRESULT);
    EXPECT_EQ(text(s), u"abc");
    EXPECT_EQ(s.GetData()->nRefs, 1);
}

TEST_F(MfcStringTest, AnsiConversionsUseTheWindowsCodePage)
{
    EXPECT_EQ(text(CMfcString("caf\xe9 \x80")), u"café €");
    CMfcString s;
    s = "\x93quoted\x94";
    EXPECT_EQ(text(s), u"\u201Cquoted\u201D");

    char narrow[8] = "xxxxxxx";
    // A lone surrogate has no counterpart in the code page and comes out as a question mark.
    const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(CMfcString::ToNarrow(narrow, lone, sizeof narrow), 4);
    EXPECT_STREQ(narrow, "a?b");
    EXPECT_EQ(CMfcString::ToNarrow(narrow, u"abc", 0), 0);
    // Without a buffer the result is the size needed, 3 characters and the terminator.
    EXPECT_EQ(CMfcString::ToNarrow(nullptr, u"abc", 0), 4);
    // Text that does not fit gives 0, yet the 2 characters that fit are written with a terminator.
    EXPECT_EQ(CMfcString::ToNarrow(narrow, u"abcdef", 3), 0);
    EXPECT_STREQ(narrow, "ab");
    WCHAR wide[3];
    EXPECT_EQ(CMfcString::ToWide(wide, "abcdef", 3), 0);
    EXPECT_EQ(std::u16string(wide), u"ab");
    EXPECT_EQ(CMfcString::SafeStrlen(nullptr), 0);
}

TEST_F(MfcStringTest, CopiesOnManyThreadsFreeTheSharedBlockOnce)
{
    const CMfcString shared(u"shared text");
    std::vector<std::thread> threads;
    // Each of the 4 * 2000 rounds raises the count twice, by construction and by assignment, and
    // lowers it twice when both strings end.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i) {
                CMfcString copy(shared);
                CMfcString another;
                another = copy;
            }
        });
    }
    // The threads use shared by reference, so they must finish before its count is read and before
    // it is destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.GetData()->nRefs, 1);
}

} // namespace
