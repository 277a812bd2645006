/*
 * Implements a reference-counted wide string that holds only a pointer to its characters and finds
 * the block header just before them. Methods that edit text in place first make the block private
 * through CopyBeforeWrite or GetBuffer, and setLength records a changed length with its
 * terminator. Assignments that copy meet in AssignCopy, appends in ConcatInPlace. Moving text to a
 * new block keeps one order: remember the old block, install the new one, copy, and only then
 * release the old. That keeps a source inside the string's own text readable, and a failed
 * allocation leaves the string untouched.
 */
#include "Common/Src/MfcString.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxString.h"
#include "Common/Src/KxVariant.h"

#include "platform/text/DebugOutput.h"
#include "platform/text/WideFormat.h"
#include "platform/text/WideString.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/STRCORE";
constexpr int kLoadStringChunk = 256;

// The shared empty block: never freed and never written.
struct NilBlock
{
    // The text must follow the header directly, because data() takes the characters to start at
    // this + 1.
    CMfcStringData header;
    WCHAR text[1];
};
// The count of -1 sends copy construction and assignment down their copying branch, so no
// reference is counted here. The room of 0 forces a new block as soon as one character is needed.
NilBlock _afxDataNil{{-1, 0, 0}, {0}};

// The empty block is recognised by its address, since a count of -1 also marks a locked buffer.
CMfcStringData* nilData()
{
    return &_afxDataNil.header;
}

[[noreturn]] void throwOutOfMemory()
{
    throw E_OUTOFMEMORY;
}

// A new block for nLen characters (1 to INT_MAX - 1), count 1, both lengths nLen.
CMfcStringData* newData(int64_t nLen)
{
    KX_ASSERT_DEBUG(nLen >= 0);
    KX_ASSERT_DEBUG(nLen <= INT_MAX - 1);
    // Length 0 is refused as well, so callers must use the shared empty block for it, as
    // AllocBuffer does.
    if (nLen < 1 || nLen > INT_MAX - 1)
        throwOutOfMemory();
    // One extra character holds the terminator: with a 12-byte header and 2-byte characters, a
    // length of 3 takes 12 + 4 * 2 = 20 bytes. Release gives the memory back with free, so it has
    // to come from malloc.
    auto* data = static_cast<CMfcStringData*>(
        std::malloc(sizeof(CMfcStringData) + (static_cast<size_t>(nLen) + 1) * sizeof(WCHAR)));
    if (data == nullptr)
        throwOutOfMemory();
    data->nRefs = 1;
    data->nDataLength = static_cast<int>(nLen);
    data->nAllocLength = static_cast<int>(nLen);
    data->data()[nLen] = 0;
    return data;
}

void copyChars(WCHAR* dest, const WCHAR* src, int count)
{
    // Assigning a null pointer arrives here as a null source with count 0, which must not reach
    // memmove. Source and target may overlap when AssignCopy moves text within one block.
    if (count > 0)
        std::memmove(dest, src, static_cast<size_t>(count) * sizeof(WCHAR));
}

// Sets the length of a block that may be the shared empty one, which stays unwritten.
void setLength(CMfcStringData* data, int nLen)
{
    if (data == nilData())
        return;
    // nLen may equal the room, because the block has one more character for the terminator;
    // anything larger would write past its end.
    data->nDataLength = nLen;
    data->data()[nLen] = 0;
}

// Characters before the first terminator, looking no further than limit.
int boundedLength(const WCHAR* text, int limit)
{
    // Without a terminator the result is limit itself, so a completely filled buffer counts with
    // its full length.
    int n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

} // namespace

BOOL PrivAfxIsValidString(const WCHAR* lpsz, int nLength)
{
    return PrivKxstrIsValidString(lpsz, nLength);
}

BOOL PrivAfxIsValidAddress(const void* lp, size_t nBytes, BOOL bReadWrite)
{
    return KxIsValidAddress(lp, nBytes, bReadWrite);
}

void CMfcString::Init()
{
    m_pchData = nilData()->data();
}

CMfcString::CMfcString()
{
    Init();
}

CMfcString::CMfcString(const CMfcString& stringSrc)
{
    KX_ASSERT_DEBUG(stringSrc.GetData()->nRefs != 0);
    if (stringSrc.GetData()->nRefs >= 0) {
        KX_ASSERT_DEBUG(stringSrc.GetData() != nilData());
        m_pchData = stringSrc.m_pchData;
        std::atomic_ref<int>(GetData()->nRefs).fetch_add(1);
    } else {
        Init();
        *this = stringSrc.m_pchData;
    }
}

CMfcString::CMfcString(const WCHAR* lpsz, HINSTANCE hInstance)
{
    // The string needs a valid block before LoadString runs, because that assigns to it and may
    // release what it holds.
    Init();
    const auto value = reinterpret_cast<uintptr_t>(lpsz);
    if (lpsz != nullptr && value <= 0xFFFF) {
        const UINT nID = static_cast<UINT>(value);
        if (!LoadString(hInstance, nID))
            OutputDebugStringW(platform::formatWide(u"Warning: implicit LoadString(%u) failed\n", nID).c_str());
        return;
    }
    const int nLen = SafeStrlen(lpsz);
    if (nLen != 0) {
        m_pchData = newData(nLen)->data();
        copyChars(m_pchData, lpsz, nLen);
    }
}

CMfcString::CMfcString(const char* lpsz)
{
    Init();
    const size_t nSrcLen = lpsz != nullptr ? std::strlen(lpsz) : 0;
    if (nSrcLen != 0) {
        m_pchData = newData(static_cast<int64_t>(nSrcLen))->data();
        // The count includes the terminator, so ReleaseBuffer can find the end and set the length
        // from what was converted, not from the number of bytes.
        ToWide(m_pchData, lpsz, nSrcLen + 1);
        ReleaseBuffer();
    }
}

CMfcString::~CMfcString()
{
    Release(GetData());
}

void CMfcString::Release(CMfcStringData* pData)
{
    if (pData == nilData())
        return;
    // fetch_sub returns the old value, so just one of several threads sees the count reach 0.
    // Going from 2 to 1 leaves the block to the other string; 1 to 0, or -1 to -2 for a locked
    // buffer, frees it.
    KX_ASSERT_DEBUG(pData->nRefs != 0);
    // A locked buffer (-1) belongs to one string alone and goes with it.
    if (std::atomic_ref<int>(pData->nRefs).fetch_sub(1) - 1 <= 0)
        std::free(pData);
}

void CMfcString::Release()
{
    Release(GetData());
    Init();
}

// Overwrites m_pchData without releasing the old block, so a caller saves GetData() first and
// releases it afterwards. If newData throws, m_pchData still points to the old block.
void CMfcString::AllocBuffer(int nLen)
{
    if (nLen == 0)
        Init();
    else
        m_pchData = newData(nLen)->data();
}

void CMfcString::AllocBeforeWrite(int nLen)
{
    if (GetData()->nRefs > 1 || nLen > GetData()->nAllocLength) {
        CMfcStringData* old = GetData();
        AllocBuffer(nLen);
        Release(old);
    }
    KX_ASSERT_DEBUG(GetData()->nRefs <= 1);
}

void CMfcString::CopyBeforeWrite()
{
    // A locked block (-1) stays in place, as no other string shares it. The private copy gets room
    // for the text alone, not the spare room of the shared block.
    if (GetData()->nRefs > 1) {
        CMfcStringData* old = GetData();
        AllocBuffer(old->nDataLength);
        copyChars(m_pchData, old->data(), old->nDataLength + 1);
        Release(old);
    }
    KX_ASSERT_DEBUG(GetData()->nRefs <= 1);
}

void CMfcString::AssignCopy(int nSrcLen, const WCHAR* lpszSrcData)
{
    // The source may lie in this string's own block, which is kept when it has room.
    CMfcStringData* old = GetData();
    // A locked block passes the first test, so it keeps its lock while the text fits; a longer
    // text moves to a new block with count 1.
    const bool keep = old->nRefs <= 1 && nSrcLen <= old->nAllocLength;
    if (!keep)
        AllocBuffer(nSrcLen);
    copyChars(m_pchData, lpszSrcData, nSrcLen);
    setLength(GetData(), nSrcLen);
    if (!keep)
        Release(old);
}

// A self-assignment shares the buffer and returns at the first test.
CMfcString& CMfcString::operator=(const CMfcString& stringSrc) // NOLINT(bugprone-unhandled-self-assignment): see above
{
    if (m_pchData == stringSrc.m_pchData)
        return *this;
    // A locked target has to keep its own block, and a source with count -1 must not be shared, so
    // both cases copy. A target on the shared empty block has nothing to keep and may join the
    // source's block.
    if ((GetData()->nRefs < 0 && GetData() != nilData()) || stringSrc.GetData()->nRefs < 0) {
        AssignCopy(stringSrc.GetData()->nDataLength, stringSrc.m_pchData);
    } else {
        KX_ASSERT_DEBUG(stringSrc.GetData() != nilData());
        std::atomic_ref<int>(stringSrc.GetData()->nRefs).fetch_add(1);
        Release(GetData());
        m_pchData = stringSrc.m_pchData;
    }
    return *this;
}

CMfcString& CMfcString::operator=(const WCHAR* lpsz)
{
    KX_ASSERT_DEBUG(lpsz == NULL || PrivAfxIsValidString(lpsz));
    AssignCopy(SafeStrlen(lpsz), lpsz);
    return *this;
}

CMfcString& CMfcString::operator=(const char* lpsz)
{
    CMfcString converted(lpsz);
    return *this = converted.m_pchData;
}

void CMfcString::Empty()
{
    if (GetData()->nDataLength == 0)
        return;
    // Release gives up this string's hold on the block. A locked block goes through the assignment
    // instead, which keeps both the block and its lock.
    if (GetData()->nRefs >= 0)
        Release();
    else
        *this = u"";
}

// Points the string to the joined text without releasing its previous block. The + operators call
// it on a fresh empty string, where nothing needs releasing, and ConcatInPlace releases the old
// block itself.
void CMfcString::ConcatCopy(int nSrc1Len, const WCHAR* lpszSrc1Data, int nSrc2Len, const WCHAR* lpszSrc2Data)
{
    // The sum is made in 64 bits because two int lengths can exceed INT_MAX; newData then refuses
    // it.
    const int64_t nNewLen = static_cast<int64_t>(nSrc1Len) + nSrc2Len;
    if (nNewLen == 0)
        return;
    CMfcStringData* data = newData(nNewLen);
    copyChars(data->data(), lpszSrc1Data, nSrc1Len);
    copyChars(data->data() + nSrc1Len, lpszSrc2Data, nSrc2Len);
    m_pchData = data->data();
}

void CMfcString::ConcatInPlace(int nSrcLen, const WCHAR* lpszSrcData)
{
    if (nSrcLen == 0)
        return;
    CMfcStringData* data = GetData();
    if (data->nRefs > 1 || static_cast<int64_t>(data->nDataLength) + nSrcLen > data->nAllocLength) {
        // The added text may be this string's own: the old block goes only after the copy.
        ConcatCopy(data->nDataLength, m_pchData, nSrcLen, lpszSrcData);
        Release(data);
    } else {
        // The added text starts over the old terminator, and setLength writes the new one:
        // appending "er" to "new" fills positions 3 and 4 and terminates at 5.
        copyChars(m_pchData + data->nDataLength, lpszSrcData, nSrcLen);
        setLength(data, data->nDataLength + nSrcLen);
    }
}

CMfcString& CMfcString::operator+=(const WCHAR* lpsz)
{
    KX_ASSERT_DEBUG(lpsz == NULL || PrivAfxIsValidString(lpsz));
    ConcatInPlace(SafeStrlen(lpsz), lpsz);
    return *this;
}

CMfcString& CMfcString::operator+=(WCHAR ch)
{
    ConcatInPlace(1, &ch);
    return *this;
}

CMfcString& CMfcString::operator+=(const CMfcString& string)
{
    // The stored length is used, so characters after an embedded NUL are appended too; the pointer
    // overload stops at the first NUL.
    ConcatInPlace(string.GetData()->nDataLength, string.m_pchData);
    return *this;
}

CMfcString operator+(const CMfcString& string1, const CMfcString& string2)
{
    CMfcString s;
    s.ConcatCopy(string1.GetLength(), string1.m_pchData, string2.GetLength(), string2.m_pchData);
    return s;
}

CMfcString operator+(const CMfcString& string, const WCHAR* lpsz)
{
    KX_ASSERT_DEBUG(lpsz == NULL || PrivAfxIsValidString(lpsz));
    CMfcString s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, CMfcString::SafeStrlen(lpsz), lpsz);
    return s;
}

CMfcString operator+(const WCHAR* lpsz, const CMfcString& string)
{
    KX_ASSERT_DEBUG(lpsz == NULL || PrivAfxIsValidString(lpsz));
    CMfcString s;
    s.ConcatCopy(CMfcString::SafeStrlen(lpsz), lpsz, string.GetLength(), string.m_pchData);
    return s;
}

WCHAR* CMfcString::GetBuffer(int nMinBufLength)
{
    KX_ASSERT_DEBUG(nMinBufLength >= 0);
    nMinBufLength = std::max(nMinBufLength, 0);
    CMfcStringData* old = GetData();
    if (old->nRefs > 1 || nMinBufLength > old->nAllocLength) {
        if (old->nRefs < 0 && old != nilData())
            OutputDebugStringW(u"Warning: GetBuffer on locked CMfcString creates unlocked CMfcString!\n");
        const int nOldLen = old->nDataLength;
        // The room is at least the current length, so GetBuffer(1) on a shared "abc" still gives
        // room for 3.
        AllocBuffer(std::max(nMinBufLength, nOldLen));
        // AllocBuffer set the length and terminator for the requested size. For "old" with a
        // request of 512, the terminator must come back to position 3 and the length to 3.
        copyChars(m_pchData, old->data(), nOldLen + 1);
        GetData()->nDataLength = nOldLen;
        Release(old);
    }
    KX_ASSERT_DEBUG(GetData()->nRefs <= 1);
    return m_pchData;
}

void CMfcString::ReleaseBuffer(int nNewLength)
{
    // After GetBuffer the block is already private. Without that call, this keeps a new length
    // from cutting the text of other strings that share the block.
    CopyBeforeWrite();
    const int room = GetData()->nAllocLength;
    if (nNewLength == -1)
        nNewLength = boundedLength(m_pchData, room);
    KX_ASSERT_DEBUG(nNewLength >= 0);
    KX_ASSERT_DEBUG(nNewLength <= GetData()->nAllocLength);
    // A length outside the room would put the terminator outside the block.
    setLength(GetData(), std::clamp(nNewLength, 0, room));
}

WCHAR* CMfcString::GetBufferSetLength(int nNewLength)
{
    KX_ASSERT_DEBUG(nNewLength >= 0);
    nNewLength = std::max(nNewLength, 0);
    GetBuffer(nNewLength);
    setLength(GetData(), nNewLength);
    return m_pchData;
}

void CMfcString::FreeExtra()
{
    CMfcStringData* old = GetData();
    KX_ASSERT_DEBUG(old->nDataLength <= old->nAllocLength);
    if (old->nDataLength != old->nAllocLength) {
        AllocBuffer(old->nDataLength);
        copyChars(m_pchData, old->data(), old->nDataLength);
        Release(old);
    }
}

WCHAR* CMfcString::LockBuffer()
{
    // The string must have its own block first; writing -1 over a shared count would lose the
    // other strings' references.
    WCHAR* lpsz = GetBuffer(0);
    if (GetData() != nilData())
        GetData()->nRefs = -1;
    return lpsz;
}

void CMfcString::UnlockBuffer()
{
    KX_ASSERT_DEBUG(GetData()->nRefs == -1);
    // With a count of 1 on the shared empty block, later copies would start counting references on
    // it.
    if (GetData() != nilData())
        GetData()->nRefs = 1;
}

int CMfcString::Find(WCHAR ch, int nStart) const
{
    const int nLength = GetData()->nDataLength;
    if (nStart < 0 || nStart >= nLength)
        return -1;
    for (int i = nStart; i < nLength; ++i) {
        if (m_pchData[i] == ch)
            return i;
    }
    return -1;
}

int CMfcString::FindOneOf(const WCHAR* lpszCharSet) const
{
    KX_ASSERT_DEBUG(PrivAfxIsValidString(lpszCharSet));
    if (lpszCharSet == nullptr)
        return -1;
    // The text ends at its first terminator, as the runtime's search sees it.
    for (int i = 0; i < GetData()->nDataLength && m_pchData[i] != 0; ++i) {
        if (platform::wideFindChar(lpszCharSet, m_pchData[i]) != nullptr)
            return i;
    }
    return -1;
}

void CMfcString::MakeUpper()
{
    CopyBeforeWrite();
    for (int i = 0; i < GetData()->nDataLength; ++i)
        m_pchData[i] = platform::wideToUpper(m_pchData[i]);
}

void CMfcString::MakeLower()
{
    CopyBeforeWrite();
    for (int i = 0; i < GetData()->nDataLength; ++i)
        m_pchData[i] = platform::wideToLower(m_pchData[i]);
}

void CMfcString::MakeReverse()
{
    CopyBeforeWrite();
    std::reverse(m_pchData, m_pchData + GetData()->nDataLength);
}

void CMfcString::SetAt(int nIndex, WCHAR ch)
{
    KX_ASSERT_DEBUG(nIndex >= 0);
    KX_ASSERT_DEBUG(nIndex < GetData()->nDataLength);
    // Outside the text the store would land outside the block.
    if (nIndex < 0 || nIndex >= GetData()->nDataLength)
        return;
    // The copy is made only after the index test, so a refused call leaves a shared block shared.
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

BOOL CMfcString::LoadString(HINSTANCE hInstance, UINT nID)
{
    WCHAR szTemp[kLoadStringChunk];
    int nLen = LoadStringFromModule(hInstance, nID, szTemp, kLoadStringChunk);
    // A return of 255 for a buffer of 256 can mean an exact fit or a cut text. Only 254 or fewer
    // characters prove that the text is complete.
    if (kLoadStringChunk - nLen > 1) {
        *this = szTemp;
        return nLen > 0;
    }
    // The text filled the local buffer: load into a growing buffer of our own.
    int nSize = kLoadStringChunk;
    do {
        if (nSize > INT_MAX - kLoadStringChunk)
            break;
        nSize += kLoadStringChunk;
        // The size passed on counts the terminator and GetBuffer's room does not, hence nSize - 1:
        // the first pass offers 512 characters with a room of 511.
        nLen = LoadStringFromModule(hInstance, nID, GetBuffer(nSize - 1), static_cast<UINT>(nSize));
    } while (nSize - nLen <= 1);
    ReleaseBuffer();
    return nLen > 0;
}

int CMfcString::LoadStringFromModule(HINSTANCE hInstance, UINT nID, WCHAR* lpszBuf, UINT nMaxBuf)
{
    KX_ASSERT_DEBUG(PrivAfxIsValidAddress(lpszBuf, nMaxBuf * sizeof(WCHAR)));
    // A room of 0 would make LoadStringW store a pointer into the buffer.
    if (lpszBuf == nullptr || nMaxBuf == 0 || nMaxBuf > INT_MAX)
        return 0;
    // String resources are stored in blocks of 16 numbered from 1, so id 7 is in block 1 and id 17
    // in block (17 >> 4) + 1 = 2.
    const auto* block = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>((nID >> 4) + 1));
    int nLen = 0;
    if (FindResourceW(hInstance, block, RT_STRING) != nullptr)
        nLen = LoadStringW(hInstance, nID, lpszBuf, static_cast<int>(nMaxBuf));
    // LoadString assigns the buffer as text even after a failed load, so it must be terminated
    // here.
    if (nLen == 0)
        lpszBuf[0] = 0;
    return nLen;
}

BOOL CMfcString::ExtractSubString(CMfcString& rString, const WCHAR* lpszFullString, int iSubString, WCHAR chSep)
{
    if (lpszFullString == nullptr)
        return FALSE;
    // A separator is looked for only before the terminator, so a NUL separator never
    // steps past the end of the text.
    const auto findSep = [chSep](const WCHAR* p) -> const WCHAR* {
        for (; *p != 0; ++p) {
            if (*p == chSep)
                return p;
        }
        return nullptr;
    };
    // Each pass steps over one separator: in "a,b,c" index 2 ends on "c". An index of 0 or less
    // skips the loop and takes the first field.
    while (iSubString-- > 0) {
        lpszFullString = findSep(lpszFullString);
        if (lpszFullString == nullptr) {
            rString.Empty();
            return FALSE;
        }
        ++lpszFullString;
    }
    const WCHAR* lpchEnd = findSep(lpszFullString);
    const size_t nLen =
        lpchEnd == nullptr ? platform::wideLength(lpszFullString) : static_cast<size_t>(lpchEnd - lpszFullString);
    if (nLen > static_cast<size_t>(INT_MAX - 1))
        throwOutOfMemory();
    copyChars(rString.GetBufferSetLength(static_cast<int>(nLen)), lpszFullString, static_cast<int>(nLen));
    return TRUE;
}

int CMfcString::ToNarrow(char* mbstr, const WCHAR* wcstr, size_t count)
{
    return KxWideToAnsi(mbstr, wcstr, static_cast<int>(std::min<size_t>(count, INT_MAX)));
}

int CMfcString::ToWide(WCHAR* wcstr, const char* mbstr, size_t count)
{
    return KxAnsiToWide(wcstr, mbstr, static_cast<int>(std::min<size_t>(count, INT_MAX)));
}

int CMfcString::SafeStrlen(const WCHAR* lpsz)
{
    const size_t n = platform::wideLength(lpsz);
    // This is the longest text newData accepts; a longer one has to fail before the cast to int
    // changes its value.
    if (n > static_cast<size_t>(INT_MAX - 1))
        throwOutOfMemory();
    return static_cast<int>(n);
}

const CMfcString& CMfcString::GetEmptyString()
{
    static const CMfcString empty;
    return empty;
}
