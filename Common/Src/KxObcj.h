#pragma once
// CKxOnBoxCookieJar: the common library's proof that two processes run on the same
// machine. The creating side makes a small shared section under a fresh GUID name,
// writes a cookie agreed with the other side into it and hands only the name over; the
// other side opens the section by that name and compares the bytes with the value it
// expects. TeskBridge creates jars; the core service's side opens and verifies them.
//
// A section is a POSIX shared-memory object, machine-wide like the "Global\" namespace:
// the jar's name "Global\{GUID}" stands for the object "/Global.{GUID}" (each "\" of the
// name becomes "."; a name holding "/" names no section). The creating side makes it
// exclusively (an object of that name that exists already is refused) with mode 0600,
// so no other account can open, read or change it, and removes the name again when it
// closes the jar; a peer that has it open keeps its view until it closes.
//
// Every member returns an HRESULT. Failures of the system calls in CreateTempFileName,
// Create and Open are recorded (line, Windows error code, member) and answered with
// E_UNEXPECTED; exceptions are caught, reported through ReportException and returned.

#include "Common/Src/KxString.h"

#include <cstddef>
#include <string>

class CKxOnBoxCookieJar
{
public:
    // The size of the section a jar creates: one cookie.
    static constexpr LONG kCookieSize = 16;

    CKxOnBoxCookieJar();
    // Runs Close.
    virtual ~CKxOnBoxCookieJar();
    CKxOnBoxCookieJar(const CKxOnBoxCookieJar&) = delete;
    CKxOnBoxCookieJar& operator=(const CKxOnBoxCookieJar&) = delete;

    // A new name "Global\" + a new GUID in the registry form (45 characters).
    HRESULT CreateTempFileName();
    // A new name, then a new section of kCookieSize bytes under it, mapped for reading and
    // writing. E_UNEXPECTED (recorded) when the section cannot be made or mapped, also when
    // a section of that name exists already.
    HRESULT Create();
    // Opens and maps the section of that name (null: the jar's present name), all of it.
    // E_UNEXPECTED (recorded) when it cannot; a missing section records ERROR_FILE_NOT_FOUND.
    HRESULT Open(const OLECHAR* pszName);
    // Copies lLength bytes of pData to the start of the section. E_INVALIDARG for a null
    // buffer, a length of 0 or below or more than the section holds; E_FAIL without a section.
    HRESULT Write(const void* pData, LONG lLength);
    // S_OK when the section starts with the lLength bytes of pData, E_ACCESSDENIED when it
    // does not; E_INVALIDARG and E_FAIL as Write.
    HRESULT Verify(const void* pData, LONG lLength);
    // Unmaps and closes the section (the creator also removes its name); the jar's name
    // stays. S_OK, also on a closed jar.
    HRESULT Close();
    // Clears *pvarName and sets it to a VT_BSTR copy of the name (empty without a name).
    HRESULT GetName(VARIANT* pvarName);
    // The last recorded failure: its line (-1: none), Windows error code, this source's
    // path and the member's name.
    HRESULT GetLastErrorInfo(LONG* plLine, ULONG* pulError, CKxString& strFile, CKxString& strMember);

private:
    HRESULT SetError(LONG lLine, const OLECHAR* pszMember, ULONG ulError);
    HRESULT CreateSection();
    // S_OK when lLength bytes of pData may go to or be compared with the view.
    HRESULT CheckBuffer(const void* pData, LONG lLength, LONG lLine);
    HRESULT OpenSection(const OLECHAR* pszName);
    void SetSection(int fd);
    void SetView(void* pView, size_t size);
    void RemoveCreatedName();

    CKxString m_strName;
    int m_fdSection = -1;
    void* m_pView = nullptr;
    size_t m_viewSize = 0;
    LONG m_lErrorLine = -1;
    ULONG m_ulErrorCode = 0;
    CKxString m_strErrorMember;
    // The shared-memory name this jar created, removed again by Close; empty otherwise.
    std::string m_createdName;
};
