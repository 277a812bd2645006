/*
 * Keeps one POSIX shared-memory object per jar and moves cookie bytes through its mapping. Create
 * and Open lead to CreateSection and OpenSection, which release what the jar held through Close
 * and then hand the descriptor and the view to SetSection and SetView, the two places that own
 * them. Write and Verify work on the view alone, after CheckBuffer, so they need a successful
 * Create or Open before them. A failed system call ends in SetError and a caught exception in
 * reportCaught, which leaves callers with HRESULTs only.
 */
#include "Common/Src/KxObcj.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxReportException.h"
#include "platform/ole/Guid.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxObcj";
constexpr const OLECHAR* kSourcePath = u"Common/Src/KxObcj";
constexpr LONG kErrorInvalidName = 123;
constexpr LONG kErrorGenFailure = 31;

// Error numbers without a case of their own become kErrorGenFailure, so a recorded failure does
// not carry 0, the code for success.
ULONG windowsErrorOf(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
    case ENAMETOOLONG:
        return kErrorInvalidName;
    default:
        return kErrorGenFailure;
    }
}

// The shared-memory object a section name stands for; empty for a name that names none.
std::string sharedMemoryName(const OLECHAR* pszName)
{
    if (pszName == nullptr || *pszName == 0)
        return {};
    std::string name = platform::utf16ToUtf8(std::u16string(pszName));
    // Tested before the backslashes are replaced, so the leading "/" is the only one in the
    // result. "Global\..\..\etc/passwd" ends here with an empty name.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return {};
    for (char& c : name)
        if (c == '\\')
            c = '.';
    return "/" + name;
}

// What a caught exception carries: the thrown HRESULT, or E_FAIL.
HRESULT reportCaught(LONG line, HRESULT hr)
{
    ReportException(kSourcePath, line, hr);
#ifndef NDEBUG
    KxAssertReport(u"Debug message", u"Exception Caught!", kKxSourceFile, static_cast<int>(line));
#endif
    return hr;
}

} // namespace

CKxOnBoxCookieJar::CKxOnBoxCookieJar() = default;

CKxOnBoxCookieJar::~CKxOnBoxCookieJar()
{
    Close();
}

// Keeps the latest failure only; a later success does not clear it. The fixed return value lets a
// caller record and leave in one statement.
HRESULT CKxOnBoxCookieJar::SetError(LONG lLine, const OLECHAR* pszMember, ULONG ulError)
{
    m_lErrorLine = lLine;
    m_ulErrorCode = ulError;
    m_strErrorMember = pszMember;
    return E_UNEXPECTED;
}

void CKxOnBoxCookieJar::SetSection(int fd)
{
    // The same descriptor again must stay open; -1 closes the present one and stores none.
    if (fd == m_fdSection)
        return;
    if (m_fdSection >= 0)
        ::close(m_fdSection);
    m_fdSection = fd;
}

void CKxOnBoxCookieJar::SetView(void* pView, size_t size)
{
    if (pView == m_pView)
        return;
    // The old mapping goes first, because munmap needs the size it was made with.
    if (m_pView != nullptr)
        munmap(m_pView, m_viewSize);
    m_pView = pView;
    m_viewSize = pView != nullptr ? size : 0;
}

void CKxOnBoxCookieJar::RemoveCreatedName()
{
    // Empty in a jar that only opened a section, so a peer's Close leaves the creator's name in
    // place.
    if (!m_createdName.empty())
        shm_unlink(m_createdName.c_str());
    m_createdName.clear();
}

HRESULT CKxOnBoxCookieJar::CreateTempFileName()
{
    try {
        GUID guid;
        if (FAILED(CoCreateGuid(&guid)))
            return SetError(__LINE__, u"CKxOnBoxCookieJar::CreateTempFileName", kErrorGenFailure);
        OLECHAR text[64];
        // The registry form takes 38 characters and a terminator, 39 of the 64; behind the 7 of
        // "Global\" that makes 45.
        if (StringFromGUID2(guid, text, 64) == 0)
            return SetError(__LINE__, u"CKxOnBoxCookieJar::CreateTempFileName", ERROR_INSUFFICIENT_BUFFER);
        m_strName = CKxString(u"Global\\") + text;
        return S_OK;
    } catch (HRESULT hr) {
        return reportCaught(__LINE__, hr);
    } catch (...) {
        return reportCaught(__LINE__, E_FAIL);
    }
}

HRESULT CKxOnBoxCookieJar::CreateSection()
{
    const std::string name = sharedMemoryName(m_strName.GetText());
    if (name.empty())
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Create", kErrorInvalidName);
    // Exclusive and private to this account: a section planted under the name beforehand
    // is refused rather than used, and no other account may open the cookie.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Create", windowsErrorOf(errno));
    // Runs only once the new object exists, so a refused shm_open leaves the earlier section in
    // use. It has to come before m_createdName is set, or it would remove the name just made.
    Close();
    // Noted before the size and the mapping are tried, so that Close or the destructor removes the
    // name even if one of them fails.
    m_createdName = name;
    SetSection(fd);
    // A new object has length 0; without this step, touching the mapped bytes would raise SIGBUS.
    if (ftruncate(fd, kCookieSize) != 0)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Create", windowsErrorOf(errno));
    void* view = mmap(nullptr, kCookieSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Create", windowsErrorOf(errno));
    SetView(view, kCookieSize);
    return S_OK;
}

HRESULT CKxOnBoxCookieJar::Create()
{
    try {
        const HRESULT hr = CreateTempFileName();
        if (FAILED(hr))
            return hr;
        return CreateSection();
    } catch (HRESULT hr) {
        return reportCaught(__LINE__, hr);
    } catch (...) {
        return reportCaught(__LINE__, E_FAIL);
    }
}

HRESULT CKxOnBoxCookieJar::OpenSection(const OLECHAR* pszName)
{
    // Stored before the open is tried, so GetName gives this name after a failure too.
    if (pszName != nullptr)
        m_strName = pszName;
    const std::string name = pszName != nullptr ? sharedMemoryName(pszName) : std::string();
    if (name.empty())
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Open",
                        pszName == nullptr ? ERROR_INVALID_HANDLE : kErrorInvalidName);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Open", windowsErrorOf(errno));
    Close();
    SetSection(fd);
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Open", windowsErrorOf(errno));
    // mmap refuses a length of 0. A peer that comes between the creator's shm_open and its
    // ftruncate sees such an object and records ERROR_INVALID_DATA.
    if (st.st_size <= 0)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Open", ERROR_INVALID_DATA);
    const auto size = static_cast<size_t>(st.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED)
        return SetError(__LINE__, u"CKxOnBoxCookieJar::Open", windowsErrorOf(errno));
    SetView(view, size);
    return S_OK;
}

HRESULT CKxOnBoxCookieJar::Open(const OLECHAR* pszName)
{
    try {
        return OpenSection(pszName);
    } catch (HRESULT hr) {
        return reportCaught(__LINE__, hr);
    } catch (...) {
        return reportCaught(__LINE__, E_FAIL);
    }
}

HRESULT CKxOnBoxCookieJar::CheckBuffer(const void* pData, LONG lLength, LONG lLine)
{
    // Arguments are judged before the view, so a bad length gives E_INVALIDARG on a closed jar as
    // well. It also makes the later cast sound: no negative length can turn into a huge size_t.
    if (pData == nullptr || lLength <= 0)
        return E_INVALIDARG;
    if (m_pView == nullptr)
        return reportCaught(lLine, E_FAIL);
    // Never past the section, whatever the caller's length.
    return static_cast<size_t>(lLength) > m_viewSize ? E_INVALIDARG : S_OK;
}

HRESULT CKxOnBoxCookieJar::Write(const void* pData, LONG lLength)
{
    const HRESULT hr = CheckBuffer(pData, lLength, __LINE__);
    // Starts at the first byte each time; a shorter write leaves the bytes behind it as they were.
    if (hr == S_OK)
        std::memcpy(m_pView, pData, static_cast<size_t>(lLength));
    return hr;
}

HRESULT CKxOnBoxCookieJar::Verify(const void* pData, LONG lLength)
{
    const HRESULT hr = CheckBuffer(pData, lLength, __LINE__);
    if (hr != S_OK)
        return hr;
    // Only the first lLength bytes count: with a length of 8, the last 8 of a 16-byte cookie play
    // no part.
    return std::memcmp(m_pView, pData, static_cast<size_t>(lLength)) == 0 ? S_OK : E_ACCESSDENIED;
}

HRESULT CKxOnBoxCookieJar::Close()
{
    // Each of the three steps does nothing when its resource is already gone, which is what makes
    // a repeated Close harmless.
    SetView(nullptr, 0);
    SetSection(-1);
    RemoveCreatedName();
    return S_OK;
}

HRESULT CKxOnBoxCookieJar::GetName(VARIANT* pvarName)
{
    if (pvarName == nullptr)
        return E_POINTER;
    // Frees what the variant holds, so the caller must have initialised it. The new string is the
    // caller's to free, again with VariantClear.
    const HRESULT hr = VariantClear(pvarName);
    if (FAILED(hr))
        return hr;
    pvarName->vt = VT_BSTR;
    pvarName->bstrVal = SysAllocString(m_strName.GetText());
    return pvarName->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKxOnBoxCookieJar::GetLastErrorInfo(LONG* plLine, ULONG* pulError, CKxString& strFile, CKxString& strMember)
{
    if (plLine != nullptr)
        *plLine = m_lErrorLine;
    if (pulError != nullptr)
        *pulError = m_ulErrorCode;
    // Filled in even when nothing has failed; only a line of -1 tells that there is no record.
    strFile = kSourcePath;
    strMember = m_strErrorMember;
    return S_OK;
}
