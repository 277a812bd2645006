/*
 * Turns event and category ids into text with the message modules registered for an event source,
 * and keeps one loaded object per source name. Load() finds the modules through the registry or
 * takes the source itself as a file, and FormatMessage() picks one of them and grows a buffer
 * until the text fits. The cache creates an object on the first Find() for a name and owns it
 * until RemoveAll() or its own destruction, so callers must not delete what they get or use it
 * after that.
 */
#include "Common/Src/KxMessageFile.h"

#include "Common/Src/KxRegKey.h"

#include <new>
#include <vector>

namespace {

// The trailing backslash is needed because the source name is appended directly.
constexpr const OLECHAR* kSourcesKey = u"System\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr DWORD kBufferStep = 512;
// The platform's formatting never gives more than 64K; a longer message comes out empty
// rather than growing the buffer step by step without end.
constexpr DWORD kBufferLimit = 64 * 1024;

} // namespace

CKxMessageFile::CKxMessageFile(const OLECHAR* pszSource) : m_hEventModule(nullptr), m_hCategoryModule(nullptr)
{
    Load(pszSource);
}

CKxMessageFile::~CKxMessageFile()
{
    Unload();
}

void CKxMessageFile::Load(const OLECHAR* pszSource)
{
    // Modules already loaded stay, whatever the new name; Unload() must come first to change the
    // source. If the last attempt loaded nothing, Load() tries again.
    if (m_hEventModule != nullptr || m_hCategoryModule != nullptr)
        return;
    m_strSource = pszSource;
    // A name with a dot, such as "app.dll", is loaded as a file without a look at the registry. No
    // category module is set then, so category texts come from this one too.
    if (m_strSource.Find(u'.') >= 0) {
        m_hEventModule = platform::LoadMessageModule(m_strSource.GetText());
        return;
    }
    CKxRegKey key(HKEY_LOCAL_MACHINE, CKxString(kSourcesKey) + m_strSource, FALSE);
    CKxString strEventFile;
    if (key.GetString(u"EventMessageFile", strEventFile, FALSE, TRUE) == ERROR_SUCCESS)
        m_hEventModule = platform::LoadMessageModule(strEventFile.GetText());
    CKxString strCategoryFile;
    // The same file serves both: category texts then come from the event message file.
    if (key.GetString(u"CategoryMessageFile", strCategoryFile, FALSE, TRUE) == ERROR_SUCCESS &&
        strCategoryFile.Compare(strEventFile) != 0)
        m_hCategoryModule = platform::LoadMessageModule(strCategoryFile.GetText());
}

void CKxMessageFile::Unload()
{
    platform::FreeMessageModule(m_hEventModule);
    platform::FreeMessageModule(m_hCategoryModule);
    // Without the reset, Load() would return at once and FormatMessage() would use a freed module.
    m_hEventModule = nullptr;
    m_hCategoryModule = nullptr;
    m_strSource.Empty();
}

void CKxMessageFile::FormatMessage(CKxString& strText, DWORD dwMessageId, const OLECHAR* const* ppszStrings,
                                   DWORD nStrings, BOOL bCategory)
{
    platform::HMESSAGEMODULE module = m_hEventModule;
    if (bCategory && m_hCategoryModule != nullptr)
        module = m_hCategoryModule;
    if (module == nullptr) {
        strText.Empty();
        return;
    }
    std::vector<OLECHAR> buffer;
    try {
        DWORD size = kBufferStep;
        // The buffer is zeroed, so a failure that writes nothing gives an empty text.
        buffer.assign(size, 0);
        for (;;) {
            DWORD written = 0;
            // One element is held back for the final zero: the first try offers 511 characters,
            // the next 1023, and the last 65535.
            const LONG status = platform::FormatMessageFromModule(module, dwMessageId, ppszStrings, nStrings,
                                                                  buffer.data(), size - 1, &written);
            if (status != ERROR_INSUFFICIENT_BUFFER)
                break; // done, or a failure that leaves the buffer as it was
            if (size >= kBufferLimit) {
                buffer.assign(1, 0);
                break;
            }
            size += kBufferStep;
            buffer.assign(size, 0);
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory gives a single blank, which differs from the empty text for a
        // missing module.
        strText = u" ";
        return;
    }
    strText = buffer.data();
}

CKxMessageFileCache::~CKxMessageFileCache()
{
    RemoveAll();
}

// Returns null only when memory runs out. An object whose modules could not be loaded is cached as
// well, so its source is not tried again until RemoveAll().
CKxMessageFile* CKxMessageFileCache::Find(const OLECHAR* pszSource)
{
    const CKxString strSource(pszSource);
    const auto found = m_map.find(strSource);
    if (found != m_map.end())
        return found->second;
    CKxMessageFile* pFile = new (std::nothrow) CKxMessageFile(pszSource);
    if (pFile == nullptr)
        return nullptr;
    try {
        m_map.emplace(strSource, pFile);
    } catch (const std::bad_alloc&) {
        // The map has not taken the object when emplace() throws, so it has to be deleted here.
        delete pFile;
        return nullptr;
    }
    return pFile;
}

void CKxMessageFileCache::RemoveAll()
{
    while (!m_map.empty()) {
        const auto first = m_map.begin();
        CKxMessageFile* pFile = first->second;
        // The entry goes before its object, so the map never holds a pointer to a deleted one.
        m_map.erase(first);
        pFile->Unload();
        delete pFile;
    }
}

CKxMessageFileCache& KxMessageFileCache()
{
    // Built on the first call and destroyed at program exit, which unloads whatever modules are
    // still cached.
    static CKxMessageFileCache cache;
    return cache;
}
