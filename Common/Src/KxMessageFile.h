#pragma once
// CKxMessageFile and CKxMessageFileCache: the message files an event source has
// registered (its event message file and, when it differs, its category message
// file), loaded once per source and used to turn a record's event id or category into
// text. The event-log record class formats through the process-wide cache; a writer
// that needs a message once uses a cache of its own and lets it go.

#include "Common/Src/KxString.h"
#include "platform/eventlog/MessageModule.h"

#include <map>

class CKxMessageFile
{
public:
    // Stores the source and loads its message files.
    explicit CKxMessageFile(const OLECHAR* pszSource);
    ~CKxMessageFile();

    CKxMessageFile(const CKxMessageFile&) = delete;
    CKxMessageFile& operator=(const CKxMessageFile&) = delete;

    // Loads the source's message files unless one is loaded already. A source name with
    // a point is the message file's own (absolute) path; any other is looked up under
    // the Application event log's sources for "EventMessageFile" and
    // "CategoryMessageFile" (environment references expanded). A file that cannot be
    // found or loaded leaves its module unloaded, so its texts come out empty.
    void Load(const OLECHAR* pszSource);
    // Frees both modules and clears the source name.
    void Unload();

    // Formats message dwMessageId from the event message file (from the category
    // message file when bCategory is set and one is loaded) into strText. With
    // ppszStrings (nStrings of them) the inserts are filled in and no insert past them
    // is read; with null the inserts stay as written. No module or no such message
    // gives an empty text; a buffer that cannot be had gives " ".
    void FormatMessage(CKxString& strText, DWORD dwMessageId, const OLECHAR* const* ppszStrings, DWORD nStrings,
                       BOOL bCategory);

    BOOL IsLoaded() const { return m_hEventModule != nullptr; }
    BOOL HasCategoryModule() const { return m_hCategoryModule != nullptr; }

private:
    CKxString m_strSource;
    platform::HMESSAGEMODULE m_hEventModule;
    platform::HMESSAGEMODULE m_hCategoryModule;
};

class CKxMessageFileCache
{
public:
    CKxMessageFileCache() = default;
    ~CKxMessageFileCache();

    CKxMessageFileCache(const CKxMessageFileCache&) = delete;
    CKxMessageFileCache& operator=(const CKxMessageFileCache&) = delete;

    // The entry of the source, made (and its files loaded) on first use; an entry is
    // kept even when nothing could be loaded. Null only when memory runs out.
    CKxMessageFile* Find(const OLECHAR* pszSource);
    // Unloads and deletes every entry.
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_map.size()); }

private:
    std::map<CKxString, CKxMessageFile*> m_map;
};

// The process-wide cache that records' message and category texts use; emptied when
// the process ends.
CKxMessageFileCache& KxMessageFileCache();
