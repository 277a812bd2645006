#pragma once
// CMfcString: the common library's reference-counted, copy-on-write wide string. Copies
// share one text block until one of them changes; a caller may borrow the block as a
// writable buffer (GetBuffer) and hand it back with its new length (ReleaseBuffer). The
// registry class reads its strings through such a borrowed buffer.
//
// The block sits directly before the text: the reference count (-1 for a locked buffer
// and for the shared empty block), the length in use and the room, then room + 1
// characters; the character at the length is always the terminator. An empty string
// never allocates: it points to the shared empty block, which is never written. Blocks
// are made of exactly the needed size. A text block that cannot be allocated, or a
// length beyond INT_MAX - 1 characters, throws the HRESULT E_OUTOFMEMORY and leaves the
// string as it was. Reference counts change atomically, so strings on different threads
// may share a block; one CMfcString object is used by one thread at a time.

#include "platform/kernel/WinTypes.h"
#include "platform/text/StringResource.h"

#include <cstddef>

struct CMfcStringData
{
    int nRefs;        // -1: a locked buffer or the shared empty block
    int nDataLength;  // characters in use
    int nAllocLength; // characters of room, the terminator not counted
    WCHAR* data() { return reinterpret_cast<WCHAR*>(this + 1); }
};

class CMfcString
{
public:
    CMfcString();
    CMfcString(const CMfcString& stringSrc);
    // A pointer below 0x10000 is a string-resource id loaded from hInstance (a failed load
    // leaves the string empty and writes a warning to the debugger trace); any other
    // pointer is copied, null or empty giving the empty string.
    CMfcString(const WCHAR* lpsz, HINSTANCE hInstance = nullptr);
    // Converted from the ANSI code page (Windows-1252).
    CMfcString(const char* lpsz);
    ~CMfcString();

    CMfcString& operator=(const CMfcString& stringSrc);
    CMfcString& operator=(const WCHAR* lpsz);
    CMfcString& operator=(const char* lpsz);
    CMfcString& operator+=(const WCHAR* lpsz);
    CMfcString& operator+=(WCHAR ch);
    CMfcString& operator+=(const CMfcString& string);

    friend CMfcString operator+(const CMfcString& string1, const CMfcString& string2);
    friend CMfcString operator+(const CMfcString& string, const WCHAR* lpsz);
    friend CMfcString operator+(const WCHAR* lpsz, const CMfcString& string);

    int GetLength() const { return GetData()->nDataLength; }
    bool IsEmpty() const { return GetData()->nDataLength == 0; }
    operator const WCHAR*() const { return m_pchData; }
    void Empty();

    // The text for writing, with room for at least nMinBufLength characters (a negative
    // length counts as 0). Writing beyond the room, or anything through the shared empty
    // text that GetBuffer(0) gives an empty string, is the caller's fault.
    WCHAR* GetBuffer(int nMinBufLength);
    // Ends a borrowed buffer: the length becomes nNewLength (-1: up to the first
    // terminator), limited to the room, and the terminator is written.
    void ReleaseBuffer(int nNewLength = -1);
    WCHAR* GetBufferSetLength(int nNewLength);
    void FreeExtra();
    // The block stays this string's own (copies get their own blocks) until UnlockBuffer.
    WCHAR* LockBuffer();
    void UnlockBuffer();

    // Positions from 0, or -1; a start outside the text finds nothing.
    int Find(WCHAR ch, int nStart = 0) const;
    int FindOneOf(const WCHAR* lpszCharSet) const;
    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    // An index outside the text is reported and ignored.
    void SetAt(int nIndex, WCHAR ch);

    // Loads a string resource of any length; TRUE when the text is not empty. A missing
    // string gives the empty string and FALSE.
    BOOL LoadString(HINSTANCE hInstance, UINT nID);
    static int LoadStringFromModule(HINSTANCE hInstance, UINT nID, WCHAR* lpszBuf, UINT nMaxBuf);
    // Field iSubString of lpszFullString, fields separated by chSep; FALSE (rString
    // emptied) when there are fewer fields, FALSE for a null text.
    static BOOL ExtractSubString(CMfcString& rString, const WCHAR* lpszFullString, int iSubString, WCHAR chSep);

    // The ANSI code-page conversions of a whole text with its terminator; the count
    // written (or, without a buffer, needed) including the terminator; a positive count
    // always leaves the buffer terminated.
    static int ToNarrow(char* mbstr, const WCHAR* wcstr, size_t count);
    static int ToWide(WCHAR* wcstr, const char* mbstr, size_t count);
    static int SafeStrlen(const WCHAR* lpsz);
    static const CMfcString& GetEmptyString();

    // The block, for tests and the registry class's checks.
    CMfcStringData* GetData() const { return reinterpret_cast<CMfcStringData*>(m_pchData) - 1; }

private:
    void Init();
    void Release();
    static void Release(CMfcStringData* pData);
    void AllocBuffer(int nLen);
    void AllocCopy(CMfcString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const;
    void AssignCopy(int nSrcLen, const WCHAR* lpszSrcData);
    void ConcatCopy(int nSrc1Len, const WCHAR* lpszSrc1Data, int nSrc2Len, const WCHAR* lpszSrc2Data);
    void ConcatInPlace(int nSrcLen, const WCHAR* lpszSrcData);
    void CopyBeforeWrite();
    void AllocBeforeWrite(int nLen);

    WCHAR* m_pchData;
};

// The text is not null and can be read up to nLength characters (-1: up to its NUL).
BOOL PrivAfxIsValidString(const WCHAR* lpsz, int nLength = -1);
// The range is not null, readable, and writable when bReadWrite is set.
BOOL PrivAfxIsValidAddress(const void* lp, size_t nBytes, BOOL bReadWrite = TRUE);
