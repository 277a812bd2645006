#pragma once
// CKxString: the common library's string, a wide text held as a BSTR so that it passes
// to COM and OLE Automation calls without conversion, with a cache for its ANSI
// (Windows-1252) form. A null BSTR is the normal empty string: IsEmpty and NumChars treat
// it like an allocated empty BSTR, and read-only access yields a static empty text. The
// only failure is running out of memory, thrown as the HRESULT E_OUTOFMEMORY; the string
// then keeps its previous text or is null, never half-built. A string is used by one
// thread at a time.

#include "platform/ole/Bstr.h"
#include "platform/ole/Variant.h"
#include "platform/text/StringResource.h"

#include <cstdarg>

// Owns one heap buffer of narrow characters; a new buffer frees the previous one.
class CKxAnsiBuffer
{
public:
    CKxAnsiBuffer() = default;
    ~CKxAnsiBuffer() { delete[] m_psz; }
    CKxAnsiBuffer(const CKxAnsiBuffer&) = delete;
    CKxAnsiBuffer& operator=(const CKxAnsiBuffer&) = delete;

    void Attach(char* psz)
    {
        delete[] m_psz;
        m_psz = psz;
    }
    char* Get() const { return m_psz; }

private:
    char* m_psz = nullptr;
};

// The two builds of the string. NullText (the default): a null BSTR is the normal empty
// string, as described above. NeverNull (StreamAid's build): the string never holds null;
// wherever the default stores null (the default constructor, a null wide text, a null or
// empty ANSI text, an empty string or substring, an empty or unconvertible VARIANT,
// Empty, a concatenation with no characters, an empty expansion) it stores an allocated
// empty BSTR. Each deliverable sets its form when it is loaded.
enum class KxStringForm { NullText, NeverNull };
void KxSetStringForm(KxStringForm form);

class CKxString
{
public:
    CKxString();
    // Null stays null; an empty text gives an allocated empty BSTR.
    CKxString(const OLECHAR* psz);
    // Null or empty gives null; otherwise the Windows-1252 conversion.
    CKxString(const char* psz);
    // VT_EMPTY and VT_NULL give null; other types are converted to text (a failed
    // conversion gives null and a report).
    CKxString(const VARIANT& var);
    CKxString(const CKxString& src);
    // Exactly nCount characters of psz; null or a count of 0 (or below) gives null.
    CKxString(const OLECHAR* psz, int nCount);
    ~CKxString();

    CKxString& operator=(const OLECHAR* psz);
    CKxString& operator=(const char* psz);
    CKxString& operator=(const CKxString& src);
    // The signed decimal text of the number.
    CKxString& operator=(LONG lValue);

    void Empty();
    BOOL IsEmpty() const { return ByteLength() == 0; }
    int NumChars() const { return static_cast<int>(SysStringLen(m_bstr)); }
    int GetLength() const { return NumChars(); }
    UINT ByteLength() const { return SysStringByteLen(m_bstr); }

    // The text, or a static empty text for null; valid until the text changes.
    const OLECHAR* GetText() const;
    operator const OLECHAR*() const { return GetText(); }
    // The BSTR itself for writing; a null text is first replaced by an allocated empty one.
    BSTR GetBstr();

    // Resizes to exactly nCount characters (the leading ones kept; new ones zero) and
    // returns the text for writing.
    OLECHAR* GetBuffer(int nCount);
    // Resizes to nCount characters; -1 means up to the first NUL (a null text is left).
    void ReleaseBuffer(int nCount = -1);
    // Replaces one character; an index outside the text is reported and ignored.
    void SetAt(int nIndex, OLECHAR ch);
    // Loads string nID of the module, doubling the room up to 10 times; a missing string
    // gives an empty string and TRUE. FALSE (the string unchanged) when it never fits.
    BOOL LoadString(HINSTANCE hInst, UINT nID, int nMaxChars = 255);

    // wcscmp with the text; a null argument reads as the empty text.
    int Compare(const OLECHAR* psz) const;
    bool operator!=(const CKxString& other) const { return Compare(other.GetText()) != 0; }
    // Null sorts before every other text, an allocated empty one included.
    friend bool operator<(const CKxString& left, const CKxString& right);

    friend CKxString operator+(const CKxString& left, const CKxString& right);
    friend CKxString operator+(const CKxString& left, const OLECHAR* right);
    friend CKxString operator+(const OLECHAR* left, const CKxString& right);
    CKxString& operator+=(const CKxString& src);

    // Positions from 0, or -1. A null argument finds nothing.
    int Find(OLECHAR ch) const;
    int ReverseFind(OLECHAR ch) const;
    int FindOneOf(const OLECHAR* pszCharSet) const;
    int Find(const OLECHAR* pszSub) const;
    int Find(const OLECHAR* pszSub, int nStart) const;

    CKxString Left(int nCount) const;
    CKxString Right(int nCount) const;
    CKxString Mid(int nFirst, int nCount) const;
    CKxString SpanIncluding(const OLECHAR* pszCharSet) const;
    CKxString SpanExcluding(const OLECHAR* pszCharSet) const;
    void TrimLeft();
    void TrimRight();

    // printf-style formatting with the Windows wide conventions (platform/text/WideFormat.h).
    void Format(const OLECHAR* pszFormat, ...);
    void FormatV(const OLECHAR* pszFormat, va_list args);
    // Replaces each %NAME% by the variable's value (nothing when unset); a lone "%" stays.
    void ExpandEnvironmentReferences();

    // The Windows-1252 form in the string's cache, valid until the next ANSI request or the
    // string's destruction (it does not follow later changes of the text).
    const char* GetAnsi();
    // The same form into the caller's holder; returns the conversion's count.
    int CopyAnsi(CKxAnsiBuffer& holder) const;
    // The ANSI form folded to 7-bit ASCII: accents dropped, signs removed.
    const char* GetPlainAscii();
    void CopyPlainAscii(CKxAnsiBuffer& holder) const;

private:
    // Stores what this build holds for "no text" when the text is null.
    void SettleNoText();
    void Concat(int nCount1, const OLECHAR* psz1, int nCount2, const OLECHAR* psz2);
    void AssignCopy(const OLECHAR* psz, UINT nChars);
    char* MakeAnsi() const;
    char* MakePlainAscii() const;

    BSTR m_bstr = nullptr;
    CKxAnsiBuffer m_ansi;
};

// True when the text is not null and readable for nMaxChars characters (-1: up to its NUL).
BOOL PrivKxstrIsValidString(const OLECHAR* psz, int nMaxChars = -1);
// Windows-1252 conversion of wcstr with its NUL into mbstr (count bytes); returns the
// bytes written or, without a buffer, needed; the last written byte is always a NUL.
int KxWideToAnsi(char* mbstr, const OLECHAR* wcstr, int count);
int KxAnsiToWide(OLECHAR* wcstr, const char* mbstr, int count);
// lstrlenW and twice it; 0 for null.
int KxStrLen(const OLECHAR* psz);
UINT KxStrByteLen(const OLECHAR* psz);
