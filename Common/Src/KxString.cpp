/*
 * Keeps a wide text in one BSTR that the object owns, and derives everything else (searches,
 * substrings, formatting, narrow forms) from it. Allocations go through allocOrThrow or
 * AssignCopy, which turn a failed allocation into a thrown HRESULT, and SettleNoText decides
 * whether an absent text is held as null or as an allocated empty BSTR. Operations that change the
 * text build the replacement before they free the old one, so sources may overlap the current
 * text. Lengths come from the BSTR's prefix and may count embedded NULs, while searches,
 * comparisons and narrow conversions stop at the first NUL. The narrow forms share a single cache
 * that later edits do not refresh.
 */
#include "Common/Src/KxString.h"

#include "Common/Src/KxAssert.h"

#include "platform/kernel/MemoryProbe.h"
#include "platform/text/CodePage.h"
#include "platform/text/WideFormat.h"
#include "platform/text/WideString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxString";
const OLECHAR kEmptyText[] = u"";
constexpr int kLoadStringAttempts = 10;

// Plain-ASCII letters for the Windows-1252 bytes 0xC0 to 0xFF.
constexpr char kFoldTable[] = "AAAAAAACEEEEIIIIDNOOOOOXOUUUUYdsaaaaaaaceeeeiiiidnooooooouuuuyDy";
// Sixty-four letters and the closing NUL: byte 0xC0 uses index 0 and 0xFF index 63, so a lost or
// added letter would shift the lookup in MakePlainAscii.
static_assert(sizeof kFoldTable == 65);

[[noreturn]] void throwOutOfMemory()
{
    throw E_OUTOFMEMORY;
}

// Copies exactly chars characters, embedded NULs included. Callers pass a null text to get a
// buffer that they fill themselves or, with a count of 0, an allocated empty BSTR.
BSTR allocOrThrow(const OLECHAR* text, UINT chars)
{
    BSTR b = SysAllocStringLen(text, chars);
    if (b == nullptr)
        throwOutOfMemory();
    return b;
}

// The limit is INT_MAX rather than the range of UINT because NumChars returns the length as an
// int; a longer text would come back negative.
UINT checkedCount(size_t chars)
{
    if (chars > static_cast<size_t>(INT_MAX))
        throwOutOfMemory();
    return static_cast<UINT>(chars);
}

// Shared by the strings of the whole process. A change affects only later calls of SettleNoText: a
// string already holding null keeps it until an operation settles it again.
std::atomic<KxStringForm> g_form{KxStringForm::NullText};

// The text of a VARIANT as the constructor takes it; null for no text.
BSTR variantText(const VARIANT& var)
{
    if (var.vt == VT_EMPTY || var.vt == VT_NULL)
        return nullptr;
    // Copied by its stored length, so embedded NULs survive, and an allocated empty BSTR stays
    // allocated. A converted text of length 0, further down, becomes null instead.
    if (var.vt == VT_BSTR)
        return var.bstrVal != nullptr ? allocOrThrow(var.bstrVal, SysStringLen(var.bstrVal)) : nullptr;
    VARIANT rvar;
    VariantInit(&rvar);
    const HRESULT converted = VariantChangeType(&rvar, &var, 0, VT_BSTR);
    if (!KxVerify(SUCCEEDED(converted), u"SUCCEEDED( VariantChangeType( &var, &rvar, 0, VT_BSTR ) )", kKxSourceFile,
                  __LINE__))
        return nullptr;
    BSTR text = nullptr;
    if (rvar.bstrVal != nullptr && SysStringLen(rvar.bstrVal) > 0) {
        text = rvar.bstrVal; // the converted text is ours now
        // Detached so that VariantClear below does not free the text just taken over.
        rvar.bstrVal = nullptr;
    }
    VariantClear(&rvar);
    return text;
}

} // namespace

void KxSetStringForm(KxStringForm form)
{
    g_form.store(form);
}

// Runs after each step that may leave m_bstr null. It allocates only when the pointer is null, so
// if that throws there is no text to leak or to free twice.
void CKxString::SettleNoText()
{
    if (m_bstr == nullptr && g_form.load() == KxStringForm::NeverNull)
        m_bstr = allocOrThrow(nullptr, 0);
}

CKxString::CKxString()
{
    SettleNoText();
}

CKxString::CKxString(const OLECHAR* psz)
{
    if (psz != nullptr)
        m_bstr = allocOrThrow(psz, checkedCount(platform::wideLength(psz)));
    SettleNoText();
}

// The assignment frees the previous text, which works here because the member initialiser has
// already set m_bstr to null.
CKxString::CKxString(const char* psz)
{
    *this = psz;
}

CKxString::CKxString(const VARIANT& var) : m_bstr(variantText(var))
{
    SettleNoText();
}

// Copies by length, so embedded NULs are kept. An allocated empty source is not duplicated: the
// copy gets whatever the current form holds for no text. The narrow cache is not copied either.
CKxString::CKxString(const CKxString& src)
{
    if (src.NumChars() > 0)
        m_bstr = allocOrThrow(src.m_bstr, SysStringLen(src.m_bstr));
    SettleNoText();
}

CKxString::CKxString(const OLECHAR* psz, int nCount)
{
    if (psz != nullptr && nCount > 0)
        m_bstr = allocOrThrow(psz, static_cast<UINT>(nCount));
    SettleNoText();
}

CKxString::~CKxString()
{
    SysFreeString(m_bstr);
}

// A count of 0 leaves an allocated empty BSTR, not null, so callers that want the form's "no text"
// call Empty instead.
void CKxString::AssignCopy(const OLECHAR* psz, UINT nChars)
{
    // A new copy first: psz may point into the current text.
    if (!SysReAllocStringLen(&m_bstr, psz, nChars))
        throwOutOfMemory();
}

CKxString& CKxString::operator=(const OLECHAR* psz)
{
    KX_ASSERT_DEBUG(psz == nullptr || PrivKxstrIsValidString(psz));
    if (psz == nullptr)
        Empty();
    else
        AssignCopy(psz, checkedCount(platform::wideLength(psz)));
    return *this;
}

// Unlike the wide overload, an empty text goes through Empty and so may end as null. The old text
// is freed only after the conversion buffer exists, so a failed allocation leaves the string as it
// was.
CKxString& CKxString::operator=(const char* psz)
{
    if (psz == nullptr || *psz == 0) {
        Empty();
        return *this;
    }
    const size_t bytes = std::strlen(psz);
    BSTR converted = allocOrThrow(nullptr, checkedCount(bytes));
    // Every Windows-1252 byte is one character.
    MultiByteToWideChar(CP_ACP, 0, psz, static_cast<int>(bytes), converted, static_cast<int>(bytes));
    SysFreeString(m_bstr);
    m_bstr = converted;
    return *this;
}

// Self-assignment of a non-empty string does nothing. For an empty one Empty runs even on itself,
// which is harmless because src is not read afterwards.
CKxString& CKxString::operator=(const CKxString& src)
{
    if (src.NumChars() == 0)
        Empty();
    else if (&src != this)
        AssignCopy(src.m_bstr, SysStringLen(src.m_bstr));
    return *this;
}

CKxString& CKxString::operator=(LONG lValue)
{
    const std::string digits = std::to_string(lValue);
    // Digits and the minus sign are ASCII, so widening char by char gives the right UTF-16 text.
    const std::u16string wide(digits.begin(), digits.end());
    AssignCopy(wide.c_str(), static_cast<UINT>(wide.size()));
    return *this;
}

void CKxString::Empty()
{
    SysFreeString(m_bstr);
    // Set to null before settling: if the allocation in SettleNoText throws, the destructor must
    // not find the freed pointer.
    m_bstr = nullptr;
    SettleNoText();
}

const OLECHAR* CKxString::GetText() const
{
    return m_bstr != nullptr ? m_bstr : kEmptyText;
}

BSTR CKxString::GetBstr()
{
    if (m_bstr == nullptr)
        m_bstr = allocOrThrow(nullptr, 0);
    return m_bstr;
}

// Always moves the text to a new BSTR, so pointers obtained earlier become invalid. With "hello",
// a count of 3 leaves "hel"; a negative count acts as 0.
OLECHAR* CKxString::GetBuffer(int nCount)
{
    const UINT count = nCount < 0 ? 0 : static_cast<UINT>(nCount);
    BSTR resized = allocOrThrow(nullptr, count);
    const UINT kept = std::min(count, SysStringLen(m_bstr));
    if (kept > 0)
        std::memcpy(resized, m_bstr, kept * sizeof(OLECHAR));
    SysFreeString(m_bstr);
    m_bstr = resized;
    return m_bstr;
}

// Cuts the text to what the caller wrote: after GetBuffer(10) and writing "abc" with its NUL, -1
// measures 3 and the text shrinks to three characters. The pointer from GetBuffer is invalid
// afterwards, since the text is reallocated here too.
void CKxString::ReleaseBuffer(int nCount)
{
    if (nCount == -1) {
        if (m_bstr == nullptr)
            return;
        nCount = static_cast<int>(platform::wideLength(m_bstr));
    }
    GetBuffer(nCount);
}

void CKxString::SetAt(int nIndex, OLECHAR ch)
{
    KX_ASSERT_DEBUG(nIndex >= 0);
    KX_ASSERT_DEBUG(nIndex < NumChars());
    if (nIndex >= 0 && nIndex < NumChars())
        m_bstr[nIndex] = ch;
}

BOOL CKxString::LoadString(HINSTANCE hInst, UINT nID, int nMaxChars)
{
    // LoadStringW reads a room of 0 as a request for a pointer; two is the least room.
    int maxChars = nMaxChars < 2 ? 2 : nMaxChars;
    for (int attempt = 0; attempt < kLoadStringAttempts; ++attempt) {
        std::u16string buffer(static_cast<size_t>(maxChars) + 1, u'\0');
        const int loaded = LoadStringW(hInst, nID, buffer.data(), maxChars);
        // LoadStringW cuts a long string to maxChars - 1 characters, so exactly that count may
        // mean truncation and is retried. With a room of 255, a result of 253 is accepted, while
        // 254 leads to a second try with 510.
        if (loaded == 0 || loaded < maxChars - 1) {
            *this = buffer.c_str();
            return TRUE;
        }
        // Stops before the doubling could overflow int.
        if (maxChars > INT_MAX / 2)
            break;
        maxChars *= 2;
    }
    return FALSE;
}

int CKxString::Compare(const OLECHAR* psz) const
{
    KX_ASSERT_DEBUG(PrivKxstrIsValidString(psz));
    return platform::wideCompare(GetText(), psz != nullptr ? psz : kEmptyText);
}

// Finer than Compare, which reads null as empty: null is less than an allocated empty text
// although != reports the two as equal. Two nulls are not less than each other, as ordered
// containers require.
bool operator<(const CKxString& left, const CKxString& right)
{
    if (left.m_bstr == nullptr || right.m_bstr == nullptr)
        return left.m_bstr == nullptr && right.m_bstr != nullptr;
    return platform::wideCompare(left.m_bstr, right.m_bstr) < 0;
}

void CKxString::Concat(int nCount1, const OLECHAR* psz1, int nCount2, const OLECHAR* psz2)
{
    // Added in 64 bits because two int lengths can exceed INT_MAX; checkedCount then rejects the
    // sum instead of letting it wrap.
    const int64_t total = static_cast<int64_t>(nCount1) + nCount2;
    if (total < 1) {
        Empty();
        return;
    }
    BSTR joined = allocOrThrow(nullptr, checkedCount(static_cast<size_t>(total)));
    if (nCount1 > 0)
        std::memcpy(joined, psz1, static_cast<size_t>(nCount1) * sizeof(OLECHAR));
    if (nCount2 > 0)
        std::memcpy(joined + nCount1, psz2, static_cast<size_t>(nCount2) * sizeof(OLECHAR));
    // Installed before the old text goes: either source may be this string's own text.
    BSTR old = m_bstr;
    m_bstr = joined;
    SysFreeString(old);
}

CKxString operator+(const CKxString& left, const CKxString& right)
{
    CKxString result;
    result.Concat(left.NumChars(), left.GetText(), right.NumChars(), right.GetText());
    return result;
}

// A null right operand has length 0 in KxStrLen, and Concat does not touch a source whose count is
// 0.
CKxString operator+(const CKxString& left, const OLECHAR* right)
{
    CKxString result;
    result.Concat(left.NumChars(), left.GetText(), KxStrLen(right), right);
    return result;
}

CKxString operator+(const OLECHAR* left, const CKxString& right)
{
    CKxString result;
    result.Concat(KxStrLen(left), left, right.NumChars(), right.GetText());
    return result;
}

CKxString& CKxString::operator+=(const CKxString& src)
{
    Concat(NumChars(), GetText(), src.NumChars(), src.GetText());
    return *this;
}

int CKxString::Find(OLECHAR ch) const
{
    if (m_bstr == nullptr)
        return -1;
    const OLECHAR* found = platform::wideFindChar(m_bstr, ch);
    return found == nullptr ? -1 : static_cast<int>(found - m_bstr);
}

int CKxString::ReverseFind(OLECHAR ch) const
{
    if (m_bstr == nullptr)
        return -1;
    const OLECHAR* found = platform::wideFindLastChar(m_bstr, ch);
    return found == nullptr ? -1 : static_cast<int>(found - m_bstr);
}

int CKxString::FindOneOf(const OLECHAR* pszCharSet) const
{
    KX_ASSERT_DEBUG(PrivKxstrIsValidString(pszCharSet));
    if (m_bstr == nullptr || pszCharSet == nullptr)
        return -1;
    const size_t at = platform::wideSpanExcluding(m_bstr, pszCharSet);
    // Without a match the span runs to the terminating NUL, so finding NUL at that position means
    // that nothing was found.
    return m_bstr[at] == 0 ? -1 : static_cast<int>(at);
}

int CKxString::Find(const OLECHAR* pszSub) const
{
    if (m_bstr == nullptr || pszSub == nullptr)
        return -1;
    const OLECHAR* found = platform::wideFind(m_bstr, pszSub);
    return found == nullptr ? -1 : static_cast<int>(found - m_bstr);
}

// The result counts from the start of the text, not from nStart: in "abcabc", searching "b" from 2
// gives 4. A start at or past the end gives -1, even for an empty pszSub.
int CKxString::Find(const OLECHAR* pszSub, int nStart) const
{
    if (m_bstr == nullptr || pszSub == nullptr || nStart < 0 || nStart >= NumChars())
        return -1;
    const OLECHAR* found = platform::wideFind(m_bstr + nStart, pszSub);
    return found == nullptr ? -1 : static_cast<int>(found - m_bstr);
}

CKxString CKxString::Left(int nCount) const
{
    nCount = std::clamp(nCount, 0, NumChars());
    return CKxString(GetText(), nCount);
}

CKxString CKxString::Right(int nCount) const
{
    // Clamping first keeps the start pointer inside the text: for "abc" a count of 9 becomes 3 and
    // the offset 0.
    nCount = std::clamp(nCount, 0, NumChars());
    return CKxString(GetText() + (NumChars() - nCount), nCount);
}

CKxString CKxString::Mid(int nFirst, int nCount) const
{
    const int length = NumChars();
    nFirst = std::max(nFirst, 0);
    nCount = std::max(nCount, 0);
    if (nFirst >= length)
        return CKxString();
    // Limits the count to what remains: for "abcdef", Mid(4, 10) takes min(10, 6 - 4) = 2
    // characters, "ef".
    nCount = static_cast<int>(std::min<int64_t>(nCount, static_cast<int64_t>(length) - nFirst));
    return CKxString(GetText() + nFirst, nCount);
}

CKxString CKxString::SpanIncluding(const OLECHAR* pszCharSet) const
{
    KX_ASSERT_DEBUG(PrivKxstrIsValidString(pszCharSet));
    return Left(pszCharSet == nullptr ? 0 : static_cast<int>(platform::wideSpan(GetText(), pszCharSet)));
}

CKxString CKxString::SpanExcluding(const OLECHAR* pszCharSet) const
{
    KX_ASSERT_DEBUG(PrivKxstrIsValidString(pszCharSet));
    const OLECHAR* set = pszCharSet != nullptr ? pszCharSet : kEmptyText;
    return Left(static_cast<int>(platform::wideSpanExcluding(GetText(), set)));
}

// A null text has length 0, so m_bstr is not dereferenced. A text of spaces only is replaced by an
// allocated empty BSTR, not by null, since AssignCopy gets a count of 0.
void CKxString::TrimLeft()
{
    const int length = NumChars();
    int first = 0;
    while (first < length && platform::isWideSpace(m_bstr[first]))
        ++first;
    if (first > 0)
        AssignCopy(m_bstr + first, static_cast<UINT>(length - first));
}

void CKxString::TrimRight()
{
    int length = NumChars();
    const int original = length;
    while (length > 0 && platform::isWideSpace(m_bstr[length - 1]))
        --length;
    if (length < original)
        AssignCopy(m_bstr, static_cast<UINT>(length));
}

void CKxString::Format(const OLECHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // FormatV can throw when memory runs out, and va_end must run on that path as well.
    try {
        FormatV(pszFormat, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

// Formats twice, to measure and then to fill, each time over its own copy because a va_list can be
// walked only once. The old text is freed last, so an argument may point into this very string.
void CKxString::FormatV(const OLECHAR* pszFormat, va_list args)
{
    KX_ASSERT_DEBUG(PrivKxstrIsValidString(pszFormat));
    // The text is measured first, so the buffer always holds all of it.
    va_list measure;
    va_copy(measure, args);
    const size_t length = platform::vformatWide(nullptr, 0, pszFormat, measure);
    va_end(measure);
    BSTR formatted = allocOrThrow(nullptr, checkedCount(length));
    va_list fill;
    va_copy(fill, args);
    platform::vformatWide(formatted, length + 1, pszFormat, fill);
    va_end(fill);
    SysFreeString(m_bstr);
    m_bstr = formatted;
}

// Scans left to right for pairs of percent signs; inserted values are not scanned again. With X
// set to 1, "a%X%b%" first yields "a1", then finds no partner for the last sign and appends "b%"
// unchanged. Only the text up to the first NUL is read.
void CKxString::ExpandEnvironmentReferences()
{
    if (m_bstr == nullptr)
        return;
    const std::u16string work(m_bstr, platform::wideLength(m_bstr));
    std::u16string result;
    size_t position = 0;
    for (;;) {
        const size_t open = work.find(u'%', position);
        // When no opening sign exists, npos is passed on as it is: npos + 1 would wrap to 0 and
        // restart the search at the beginning.
        const size_t close = open == std::u16string::npos ? open : work.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            result += work.substr(position);
            break;
        }
        result += work.substr(position, open - position);
        const std::u16string name = work.substr(open + 1, close - open - 1);
        if (const auto value = platform::wideGetEnv(name.c_str()))
            result += *value;
        position = close + 1;
    }
    if (result.empty())
        Empty();
    else
        AssignCopy(result.data(), checkedCount(result.size()));
}

// The caller owns the returned new[] buffer and hands it to a CKxAnsiBuffer, which releases it
// with delete[]. The size must fit an int because KxWideToAnsi takes its count as one.
char* CKxString::MakeAnsi() const
{
    const size_t size = 2 * static_cast<size_t>(NumChars()) + 1;
    if (size > static_cast<size_t>(INT_MAX))
        throwOutOfMemory();
    char* buffer = new (std::nothrow) char[size];
    if (buffer == nullptr)
        throwOutOfMemory();
    buffer[0] = 0;
    KxWideToAnsi(buffer, GetText(), static_cast<int>(size));
    return buffer;
}

// Not const in effect: GetBstr turns a null text into an allocated empty one, which operator< can
// tell apart. The new buffer is built before Attach frees the old, so a failed allocation keeps
// the previous cache.
const char* CKxString::GetAnsi()
{
    GetBstr();
    m_ansi.Attach(MakeAnsi());
    return m_ansi.Get();
}

int CKxString::CopyAnsi(CKxAnsiBuffer& holder) const
{
    holder.Attach(MakeAnsi());
    // Counts the closing NUL: "abc" gives 4, and an empty or null text gives 1.
    return static_cast<int>(std::strlen(holder.Get())) + 1;
}

char* CKxString::MakePlainAscii() const
{
    CKxAnsiBuffer ansi;
    ansi.Attach(MakeAnsi());
    const size_t size = 4 * static_cast<size_t>(NumChars()) + 1;
    char* out = new (std::nothrow) char[size];
    if (out == nullptr)
        throwOutOfMemory();
    size_t n = 0;
    for (const char* p = ansi.Get(); *p != 0; ++p) {
        // Plain char may be signed; without this cast bytes from 0x80 up could be negative and
        // pass the first test.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80)
            out[n++] = static_cast<char>(byte);
        else if (byte >= 0xC0)
            out[n++] = kFoldTable[byte - 0xC0];
        // 0x80 to 0xBF (signs, punctuation, symbols) are dropped.
    }
    out[n] = 0;
    return out;
}

// Uses the same cache as GetAnsi, so calling either one invalidates the pointer returned by the
// other.
const char* CKxString::GetPlainAscii()
{
    GetBstr();
    m_ansi.Attach(MakePlainAscii());
    return m_ansi.Get();
}

void CKxString::CopyPlainAscii(CKxAnsiBuffer& holder) const
{
    holder.Attach(MakePlainAscii());
}

BOOL PrivKxstrIsValidString(const OLECHAR* psz, int nMaxChars)
{
    if (psz == nullptr)
        return FALSE;
    // A negative limit becomes SIZE_MAX, so the check runs on to the text's own NUL.
    return IsBadStringPtrW(psz, nMaxChars < 0 ? SIZE_MAX : static_cast<size_t>(nMaxChars)) ? FALSE : TRUE;
}

int KxWideToAnsi(char* mbstr, const OLECHAR* wcstr, int count)
{
    // A count of 0 would make WideCharToMultiByte report the needed size instead of writing, so it
    // is answered here.
    if (mbstr != nullptr && count == 0)
        return 0;
    // The source length of -1 includes the NUL in the conversion and in the result: "abc" into a
    // buffer of 10 returns 4, and the terminator goes to index 3. On failure the result is 0 and
    // the last byte of the buffer is set to NUL instead.
    const int result = WideCharToMultiByte(CP_ACP, 0, wcstr, -1, mbstr, mbstr == nullptr ? 0 : count, nullptr, nullptr);
    KX_ASSERT(mbstr == NULL || result <= (int)count);
    // A buffer that was too small is still left terminated.
    if (mbstr != nullptr && count > 0)
        mbstr[result > 0 ? result - 1 : count - 1] = 0;
    return result;
}

// Mirrors KxWideToAnsi, with count and result in wide characters rather than bytes.
int KxAnsiToWide(OLECHAR* wcstr, const char* mbstr, int count)
{
    if (wcstr != nullptr && count == 0)
        return 0;
    const int result = MultiByteToWideChar(CP_ACP, 0, mbstr, -1, wcstr, wcstr == nullptr ? 0 : count);
    KX_ASSERT(wcstr == NULL || result <= (int)count);
    if (wcstr != nullptr && count > 0)
        wcstr[result > 0 ? result - 1 : count - 1] = 0;
    return result;
}

int KxStrLen(const OLECHAR* psz)
{
    return lstrlenW(psz);
}

// Excludes the terminator: three characters give 6.
UINT KxStrByteLen(const OLECHAR* psz)
{
    return 2 * static_cast<UINT>(KxStrLen(psz));
}
