/*
 * Tests CKxString and the text conversions beside it, above all the difference between a string
 * that holds null and one that holds an allocated text of no characters. Both read as empty and
 * compare equal to an empty text, so isNull tells them apart by a search for the terminator. The
 * fixture gathers assertion reports, which the tests of bad input compare with the expected texts.
 * Environment variables, module strings and the string form outlive a test's objects, so the tests
 * that change them also reset them.
 */
#include "Common/Src/KxString.h"

#include "Common/testing/KxAssertCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <tuple>

namespace {

std::u16string text(const CKxString& s)
{
    return std::u16string(s.GetText(), static_cast<size_t>(s.NumChars()));
}

// Whether the string holds null (true) or an allocated BSTR (false).
bool isNull(CKxString& s)
{
    // A search for the null character finds the terminator of an allocated text at index NumChars,
    // so an allocated empty text gives 0 and null gives -1. The first two conditions hold for
    // both.
    const bool wasNull = s.IsEmpty() && s.Compare(u"") == 0 && s.Find(u'\0') == -1;
    return wasNull;
}

class KxStringTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

TEST_F(KxStringTest, EmptyWideTextIsAllocatedAndEmptyStringIsNull)
{
    CKxString fromWide;
    fromWide = u"";
    CKxString fromString;
    fromString = CKxString();
    EXPECT_TRUE(fromWide.IsEmpty());
    EXPECT_TRUE(fromString.IsEmpty());
    EXPECT_EQ(fromWide.NumChars(), 0);
    EXPECT_EQ(fromWide.Compare(u""), 0);
    EXPECT_EQ(fromString.Compare(u""), 0);
    EXPECT_FALSE(isNull(fromWide));
    EXPECT_TRUE(isNull(fromString));
    EXPECT_NE(fromString.GetText(), nullptr);
}

TEST_F(KxStringTest, NullAndAllocatedEmptyAreTwoKeysNullFirst)
{
    // Keys built in place: a copy of an empty string is null, so copying would merge them.
    std::map<CKxString, int> keys;
    const auto add = [&keys](const OLECHAR* key, int value) {
        keys.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
    };
    add(u"", 2);
    add(nullptr, 1);
    add(u"a", 3);
    // Compare gives 0 for null against an empty text, but the map's ordering keeps them apart:
    // null, then empty, then a.
    ASSERT_EQ(keys.size(), 3u);
    auto it = keys.begin();
    EXPECT_EQ(it->second, 1);
    EXPECT_EQ((++it)->second, 2);
}

struct SubstringCase
{
    CKxString actual;
    std::u16string expected;
};

TEST_F(KxStringTest, SubstringsCutTheirCountsToTheText)
{
    const CKxString abcdef(u"abcdef");
    // Mid(2, 100) is cut to the four characters left, and a start of -3 is taken as 0 with the
    // count of 2 kept. With a count of 2147483647, start plus count does not fit 32 bits, so the
    // cut must not rest on that sum. SpanIncluding ignores the order of its set and stops at d.
    const SubstringCase cases[] = {
        {abcdef.Mid(2, 100), u"cdef"},         {abcdef.Mid(10, 2), u""},   {abcdef.Mid(-3, 2), u"ab"},
        {abcdef.Mid(1, 2147483647), u"bcdef"}, {abcdef.Left(-1), u""},     {abcdef.Left(3), u"abc"},
        {CKxString(u"ab").Right(3), u"ab"},    {abcdef.Right(2), u"ef"},   {abcdef.SpanIncluding(u"bac"), u"abc"},
        {abcdef.SpanExcluding(u"d"), u"abc"},  {CKxString().Left(2), u""},
    };
    for (const SubstringCase& c : cases)
        EXPECT_EQ(text(c.actual), c.expected);
}

TEST_F(KxStringTest, SearchesGiveIndexesOrMinusOne)
{
    const CKxString abc(u"abc");
    const CKxString null;
    EXPECT_EQ(abc.Find(u""), 0);
    EXPECT_EQ(abc.Find(u'\0'), 3);
    EXPECT_EQ(abc.Find(u"bc"), 1);
    EXPECT_EQ(abc.Find(static_cast<const OLECHAR*>(nullptr)), -1);
    EXPECT_EQ(null.ReverseFind(u'a'), -1);
    EXPECT_EQ(null.Find(u'a'), -1);
    EXPECT_EQ(CKxString(u"abca").ReverseFind(u'a'), 3);
    EXPECT_EQ(abc.FindOneOf(u"xc"), 2);
    EXPECT_EQ(abc.FindOneOf(u"xy"), -1);
    const CKxString host(u"host:5050");
    // The colon is at index 4 of nine characters. A search from 4 still sees it, one from 5 does
    // not, and starts of -1 or 9, the length, give -1.
    EXPECT_EQ(host.Find(u":", 0), 4);
    EXPECT_EQ(host.Find(u":", 4), 4);
    EXPECT_EQ(host.Find(u":", 5), -1);
    EXPECT_EQ(host.Find(u":", -1), -1);
    EXPECT_EQ(host.Find(u":", 9), -1);
}

TEST_F(KxStringTest, TrimmingAllWhiteSpaceLeavesAnAllocatedEmptyText)
{
    CKxString blanks(u"   ");
    blanks.TrimRight();
    EXPECT_EQ(blanks.NumChars(), 0);
    EXPECT_FALSE(isNull(blanks));
    CKxString left(u"  a ");
    left.TrimLeft();
    EXPECT_EQ(text(left), u"a ");
    // The no-break space U+00A0 counts as white space like the tab; each call cuts one end, so
    // both are needed.
    CKxString tabs(u"\t\u00A0x\r\n");
    tabs.TrimRight();
    tabs.TrimLeft();
    EXPECT_EQ(text(tabs), u"x");
}

TEST_F(KxStringTest, FormatHoldsTheWholeText)
{
    CKxString s;
    s.Format(u"%10.3s", u"abcdef");
    EXPECT_EQ(text(s), u"       abc");
    EXPECT_EQ(s.NumChars(), 10);
    s.Format(u"%d%%", 50);
    EXPECT_EQ(text(s), u"50%");
    // Far beyond any estimate made from the format alone.
    s.Format(u"%f", 1e300);
    // 301 digits before the point, the point and six decimals: 301 + 1 + 6 = 308.
    EXPECT_EQ(s.NumChars(), 308);
    s.Format(u"%s", u"");
    EXPECT_FALSE(isNull(s));
    s.Format(u"%S|%ld|%08lX", "\xE9t\xE9", static_cast<LONG>(-5), static_cast<LONG>(0x1F));
    EXPECT_EQ(text(s), u"\u00E9t\u00E9|-5|0000001F");
}

TEST_F(KxStringTest, EnvironmentReferencesAreExpanded)
{
    struct Case
    {
        const char16_t* before;
        const char16_t* withV;
        const char16_t* withoutV;
    };
    // A name between two percent signs is replaced by its value, or by nothing when it is unset. A
    // percent sign without a partner stays, and an empty name leaves nothing.
    const Case cases[] = {
        {u"a%KXSTRINGTEST_V%b", u"aXb", u"ab"},
        {u"50%", u"50%", u"50%"},
        {u"%%", u"", u""},
        {u"%KXSTRINGTEST_V%", u"X", u""},
    };
    // Set first and unset last, so the variable does not stay behind in the process's environment.
    for (const bool set : {true, false}) {
        if (set)
            setenv("KXSTRINGTEST_V", "X", 1);
        else
            unsetenv("KXSTRINGTEST_V");
        for (const Case& c : cases) {
            CKxString s(c.before);
            s.ExpandEnvironmentReferences();
            EXPECT_EQ(text(s), set ? c.withV : c.withoutV) << set;
        }
    }
    CKxString null;
    null.ExpandEnvironmentReferences();
    EXPECT_TRUE(isNull(null));
}

TEST_F(KxStringTest, PlainAsciiFoldsTheCodePage)
{
    CKxString s("\x47\xE4\x9C\x53");
    EXPECT_EQ(text(s), u"G\u00E4\u0153S");
    // U+00E4 folds to a plain a, while U+0153 leaves nothing, so four characters give three.
    EXPECT_STREQ(s.GetPlainAscii(), "GaS");
    EXPECT_STREQ(CKxString(u"\u00C4\u00DF\u00E9\u00D7\u00DE\u00FE").GetPlainAscii(), "AseXdD");
    CKxAnsiBuffer holder;
    CKxString(u"caf\u00E9 \u20AC5 \u0100").CopyPlainAscii(holder);
    EXPECT_STREQ(holder.Get(), "cafe 5 ?");
    EXPECT_STREQ(s.GetAnsi(), "\x47\xE4\x9C\x53");
    CKxString null;
    EXPECT_STREQ(null.GetAnsi(), "");
    EXPECT_FALSE(isNull(null)); // the ANSI request stored an allocated empty BSTR
}

TEST_F(KxStringTest, LoadStringGrowsItsRoomAndTakesAMissingStringAsEmpty)
{
    const auto module = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5000));
    platform::setModuleStrings(module, {{7, std::u16string(600, u'x')}, {8, u"short"}});
    CKxString s(u"before");
    // A missing identifier counts as success and replaces the old text with an empty one.
    EXPECT_TRUE(s.LoadString(module, 99));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.LoadString(module, 8));
    EXPECT_EQ(text(s), u"short");
    EXPECT_TRUE(s.LoadString(module, 7));
    EXPECT_EQ(s.NumChars(), 600);
    EXPECT_TRUE(s.LoadString(module, 8, 0));
    EXPECT_EQ(text(s), u"short");
    platform::setModuleStrings(module, {});
}

TEST_F(KxStringTest, AppendingAStringToItselfDoublesIt)
{
    CKxString s(u"ab");
    // Source and destination are the same object, so the append must still read the old text while
    // it makes the longer one.
    s += s;
    EXPECT_EQ(text(s), u"abab");
    CKxString empty;
    empty += CKxString();
    EXPECT_TRUE(isNull(empty));
    EXPECT_EQ(text(u"x" + CKxString(u"y") + static_cast<const OLECHAR*>(nullptr)), u"xy");
}

TEST_F(KxStringTest, ConstructionFromVariants)
{
    VARIANT v;
    VariantInit(&v);
    EXPECT_TRUE(isNull(*std::make_unique<CKxString>(v)));
    v.vt = VT_I4;
    v.lVal = -12;
    EXPECT_EQ(text(CKxString(v)), u"-12");
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(text(CKxString(v)), std::u16string(u"a\0b", 3));
    VariantClear(&v);
    // VT_ERROR cannot be changed to VT_BSTR: the failure is reported once and the string is left
    // null.
    v.vt = VT_ERROR;
    CKxString failed(v);
    EXPECT_TRUE(isNull(failed));
    ASSERT_EQ(m_reports.texts().size(), 1u);
    EXPECT_EQ(m_reports.texts()[0], u"SUCCEEDED( VariantChangeType( &var, &rvar, 0, VT_BSTR ) )");
}

TEST_F(KxStringTest, BuffersAndBadArgumentsStayInsideTheText)
{
    CKxString s(u"abc");
    OLECHAR* buffer = s.GetBuffer(512);
    // The requested room counts as the length until ReleaseBuffer, which without a count measures
    // the text up to the null at index 3.
    EXPECT_EQ(s.NumChars(), 512);
    EXPECT_EQ(buffer[3], 0);
    s.ReleaseBuffer();
    EXPECT_EQ(text(s), u"abc");
    s.ReleaseBuffer(0);
    EXPECT_FALSE(isNull(s));
    s = u"xyz";
    // Valid indexes are 0 to 2, and index 3 is the terminator's place; both calls are reported and
    // change nothing.
    s.SetAt(3, u'!');
    s.SetAt(-1, u'!');
    EXPECT_EQ(text(s), u"xyz");
    EXPECT_EQ(m_reports.texts(), (std::vector<std::u16string>{u"nIndex < NumChars()", u"nIndex >= 0"}));
    EXPECT_EQ(s.Compare(nullptr), 1);
    s = static_cast<LONG>(-2147483647 - 1);
    EXPECT_EQ(text(s), u"-2147483648");
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(isNull(s));
}

TEST_F(KxStringTest, ConversionsKeepTheirBuffersTerminated)
{
    char small[3] = {'x', 'x', 'x'};
    // A text too long for the room gives 0, yet the buffer is still terminated within its three
    // bytes.
    EXPECT_EQ(KxWideToAnsi(small, u"abcdef", 3), 0);
    EXPECT_EQ(small[2], 0);
    EXPECT_EQ(KxWideToAnsi(nullptr, u"abc", 0), 4);
    OLECHAR wide[4];
    EXPECT_EQ(KxAnsiToWide(wide, "\x80z", 4), 3);
    EXPECT_EQ(std::u16string(wide), u"\u20ACz");
    EXPECT_EQ(KxStrLen(nullptr), 0);
    EXPECT_EQ(KxStrByteLen(u"ab"), 4u);
    EXPECT_FALSE(PrivKxstrIsValidString(nullptr));
    EXPECT_TRUE(PrivKxstrIsValidString(u"ok"));
}

// StreamAid's build of the string for the life of the object.
class NeverNullScope
{
public:
    NeverNullScope() { KxSetStringForm(KxStringForm::NeverNull); }
    // Sets NullText, not the form found before, so scopes must not be nested: the end of the inner
    // one would end the outer one's form too.
    ~NeverNullScope() { KxSetStringForm(KxStringForm::NullText); }
    NeverNullScope(const NeverNullScope&) = delete;
    NeverNullScope& operator=(const NeverNullScope&) = delete;
};

struct NoTextCase
{
    const char* name;
    // Run twice by the test, once under each form, so it must build its string afresh.
    std::function<CKxString()> make;
};

TEST_F(KxStringTest, StreamAidsBuildHoldsAnAllocatedEmptyTextWhereTheOtherHoldsNull)
{
    VARIANT empty;
    VariantInit(&empty);
    VARIANT error;
    VariantInit(&error);
    error.vt = VT_ERROR;
    const NoTextCase cases[] = {
        {"default", [] { return CKxString(); }},
        {"null wide text", [] { return CKxString(static_cast<const OLECHAR*>(nullptr)); }},
        {"null ANSI text", [] { return CKxString(static_cast<const char*>(nullptr)); }},
        {"empty ANSI text", [] { return CKxString(""); }},
        {"empty VARIANT", [&empty] { return CKxString(empty); }},
        {"unconvertible VARIANT", [&error] { return CKxString(error); }},
        {"empty substring", [] { return CKxString(u"abc").Mid(5, 1); }},
        {"Empty",
         [] {
             CKxString s(u"abc");
             s.Empty();
             return s;
         }},
        {"concatenation of nothing",
         [] {
             CKxString s(u"");
             s += CKxString(u"");
             return s;
         }},
        {"expansion to nothing",
         [] {
             unsetenv("KXSTRING_TEST_UNSET");
             CKxString s(u"%KXSTRING_TEST_UNSET%");
             s.ExpandEnvironmentReferences();
             return s;
         }},
    };
    for (const NoTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the scope begins; the scope ends with each round, so the next plain string
        // is built under NullText again.
        CKxString plain = c.make();
        EXPECT_TRUE(isNull(plain));
        NeverNullScope streamAid;
        CKxString neverNull = c.make();
        EXPECT_FALSE(isNull(neverNull));
        EXPECT_TRUE(neverNull.IsEmpty());
        EXPECT_EQ(neverNull.NumChars(), 0);
    }
    // The copy made for the return value is of StreamAid's build too.
    NeverNullScope streamAid;
    std::map<CKxString, int> keys;
    keys.emplace(CKxString(), 1);
    keys.emplace(CKxString(u""), 2);
    EXPECT_EQ(keys.size(), 1u); // no null key apart from the empty one
}

} // namespace
