/*
 * Reads, maintains and writes to a Windows event log through one handle. ReadBuffer fetches a
 * block and indexes its records by number, Seek reads on until the wanted number lies in the held
 * block, and GetCurrentRecord hands out the record at the current number; MoveNext and MovePrev
 * chain the last two. The held block, its low and high numbers and the current number belong
 * together, and opening the log anew resets them. Report leaves that state alone and adds a help
 * link shared by the whole process.
 */
#include "Common/Src/KxEventLog.h"

#include "Common/Src/KxMessageFile.h"
#include "Common/Src/KxRegKey.h"

#include <new>
#include <vector>

namespace {

constexpr DWORD kInitialBufferSize = 2048;
constexpr DWORD kMaxRecordsPerBuffer = 2048;
constexpr DWORD kReadForwards = platform::EVENTLOG_SEQUENTIAL_READ | platform::EVENTLOG_FORWARDS_READ;
constexpr DWORD kReadBackwards = platform::EVENTLOG_SEQUENTIAL_READ | platform::EVENTLOG_BACKWARDS_READ;
// A plain positive code, not passed through statusOf: FAILED is false for it although it is not
// S_OK. Callers must therefore compare with S_OK to notice the end of the log.
constexpr HRESULT kNoMoreRecords = ERROR_NO_MORE_ITEMS;
constexpr DWORD kHelpLinkMessage = 105;
constexpr const OLECHAR* kServerSource = u"ZorvaOlvane_KxQm";

CKxString g_strHelpLink;

// Wraps a positive Win32 error as an HRESULT, so 5 becomes 0x80070005. Zero stays S_OK, and a
// negative value passes through unchanged.
HRESULT statusOf(LONG error)
{
    return error > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(error) & 0xFFFFu)) : error;
}

// One attempt to build the help link from the log manager's "Help Web Server" setting
// and message 105 of the server's message file. The link stays empty when the setting
// is absent or empty, or the message file does not give the message; the next report
// tries again, so a missing message costs one look-up per report, never a loop.
void buildHelpLink()
{
    CKxRegKey key;
    key.AppendPath(u"KxLogMgr\\1.0", FALSE);
    CKxString strServer;
    if (key.GetString(u"Help Web Server", strServer, FALSE, FALSE) != ERROR_SUCCESS || strServer.IsEmpty())
        return;
    CKxString strLink;
    {
        CKxMessageFileCache cache;
        if (CKxMessageFile* pFile = cache.Find(kServerSource)) {
            const OLECHAR* args[] = {strServer.GetText()};
            pFile->FormatMessage(strLink, kHelpLinkMessage, args, 1, FALSE);
        } else {
            strLink.Format(u"\nFor more information, click: %s", strServer.GetText());
        }
    }
    g_strHelpLink = strLink;
}

} // namespace

const CKxString& KxHelpLink()
{
    return g_strHelpLink;
}

// The next Report finds the link empty and reads the setting again, so a changed server name takes
// effect.
void KxResetHelpLink()
{
    g_strHelpLink.Empty();
}

CKxEventLog::CKxEventLog(const OLECHAR* pszSource, const OLECHAR* pszMachine)
    : m_hLog(nullptr), m_hrLastOpenError(S_OK), m_pBuffer(nullptr), m_ppIndex(nullptr), m_dwBufferSize(0),
      m_dwBytesInBuffer(0), m_dwLowRecord(0), m_dwHighRecord(0), m_nRecords(0), m_dwCurrentRecord(0),
      m_bBufferFilled(0), m_strSource(pszSource), m_strMachine(pszMachine)
{
    Open();
}

CKxEventLog::~CKxEventLog()
{
    FreeBuffer();
    if (m_hLog != nullptr)
        Close();
}

// The index points into the block, so both go together. The filled flag and the record numbers are
// left alone: a caller that goes on using the object must set them, as Open and ReadBuffer do.
void CKxEventLog::FreeBuffer()
{
    delete[] m_pBuffer;
    delete[] m_ppIndex;
    m_pBuffer = nullptr;
    m_ppIndex = nullptr;
}

HRESULT CKxEventLog::Open()
{
    if (m_hLog != nullptr)
        return S_OK;
    const OLECHAR* pszMachine = m_strMachine.IsEmpty() ? nullptr : m_strMachine.GetText();
    const LONG error = platform::OpenEventLogW(pszMachine, m_strSource.GetText(), &m_hLog);
    if (error != ERROR_SUCCESS) {
        m_hrLastOpenError = statusOf(error);
        return m_hrLastOpenError;
    }
    FreeBuffer();
    m_pBuffer = new (std::nothrow) BYTE[kInitialBufferSize];
    m_dwBufferSize = kInitialBufferSize;
    m_dwBytesInBuffer = 0;
    m_bBufferFilled = 0;
    m_dwLowRecord = 0;
    m_dwHighRecord = 0;
    m_dwCurrentRecord = 0;
    m_nRecords = 0;
    return S_OK;
}

// When closing fails the handle is kept, and Reopen stops there. Held records stay until the next
// Open.
HRESULT CKxEventLog::Close()
{
    if (m_hLog == nullptr)
        return S_OK;
    const LONG error = platform::CloseEventLog(m_hLog);
    if (error != ERROR_SUCCESS)
        return statusOf(error);
    m_hLog = nullptr;
    return S_OK;
}

HRESULT CKxEventLog::Reopen()
{
    const HRESULT hr = Close();
    return hr != S_OK ? hr : Open();
}

// The null is the backup file name, so the records are removed without being saved.
HRESULT CKxEventLog::Clear()
{
    return statusOf(platform::ClearEventLogW(m_hLog, nullptr));
}

HRESULT CKxEventLog::Backup(const OLECHAR* pszFileName)
{
    return statusOf(platform::BackupEventLogW(m_hLog, pszFileName));
}

HRESULT CKxEventLog::GetOldestRecord(DWORD* pdwOldest)
{
    return statusOf(platform::GetOldestEventLogRecord(m_hLog, pdwOldest));
}

HRESULT CKxEventLog::GetNumberOfRecords(DWORD* pdwCount)
{
    return statusOf(platform::GetNumberOfEventLogRecords(m_hLog, pdwCount));
}

HRESULT CKxEventLog::NotifyChange(HANDLE hEvent)
{
    return statusOf(platform::NotifyChangeEventLog(m_hLog, hEvent));
}

HRESULT CKxEventLog::Read(DWORD dwFlags, DWORD dwOffset, void* pBuffer, DWORD cbBuffer, DWORD* pcbRead,
                          DWORD* pcbNeeded)
{
    const LONG error = platform::ReadEventLogW(m_hLog, dwFlags, dwOffset, pBuffer, cbBuffer, pcbRead, pcbNeeded);
    return error == ERROR_HANDLE_EOF ? kNoMoreRecords : statusOf(error);
}

// Works on a new block and replaces the held one after the last step that can fail. At the end of
// the log the old block therefore stays, which First and Last rely on.
HRESULT CKxEventLog::ReadBuffer(DWORD dwFlags, DWORD dwOffset)
{
    DWORD size = m_dwBufferSize;
    BYTE* pBlock = new (std::nothrow) BYTE[size];
    if (pBlock == nullptr)
        return E_OUTOFMEMORY;
    DWORD read = 0;
    DWORD needed = 0;
    HRESULT hr = Read(dwFlags, dwOffset, pBlock, size, &read, &needed);
    // The log is reopened, but the error is still returned, because the held records and the
    // position are gone and the caller has to start again.
    if (hr == statusOf(ERROR_EVENTLOG_FILE_CHANGED)) {
        delete[] pBlock;
        Reopen();
        return hr;
    }
    // A record larger than the block: the call says what it needs, say 3000 against 2048, and the
    // read is repeated at that size. Requiring needed > size makes each round grow, so the loop
    // cannot repeat at the same size.
    while (hr == statusOf(ERROR_INSUFFICIENT_BUFFER) && needed > size) {
        delete[] pBlock;
        size = needed;
        pBlock = new (std::nothrow) BYTE[size];
        if (pBlock == nullptr)
            return E_OUTOFMEMORY;
        hr = Read(dwFlags, dwOffset, pBlock, size, &read, &needed);
    }
    if (hr == S_OK && read == 0)
        hr = kNoMoreRecords;
    if (hr != S_OK) {
        delete[] pBlock;
        return hr;
    }

    // The records of the block, by their length fields; a length that does not fit the
    // bytes read ends the walk.
    std::vector<platform::EVENTLOGRECORD*> records;
    for (DWORD offset = 0;
         offset + sizeof(platform::EVENTLOGRECORD) <= read && records.size() < kMaxRecordsPerBuffer;) {
        auto* pRecord = reinterpret_cast<platform::EVENTLOGRECORD*>(pBlock + offset);
        // A zero length would keep the walk in place for ever, and a length that is no multiple of
        // 4 would misalign the next record.
        if (pRecord->Length < sizeof(platform::EVENTLOGRECORD) || pRecord->Length > read - offset ||
            pRecord->Length % sizeof(DWORD) != 0)
            break;
        records.push_back(pRecord);
        offset += pRecord->Length;
    }
    if (records.empty()) {
        delete[] pBlock;
        return statusOf(ERROR_INVALID_DATA);
    }
    DWORD dwLow = records.front()->RecordNumber;
    DWORD dwHigh = records.back()->RecordNumber;
    // A backward read delivers the newest record first: 12, 11, 10 becomes low 10 and high 12,
    // three places.
    if (dwLow > dwHigh)
        std::swap(dwLow, dwHigh);
    const DWORD nRecords = dwHigh - dwLow + 1;
    // Each record goes to its place by number, so a gap in the numbering leaves an empty
    // place rather than shifting the records after it; a block whose numbers lie further
    // apart than its records could fill is not taken.
    if (nRecords > kMaxRecordsPerBuffer) {
        delete[] pBlock;
        return statusOf(ERROR_INVALID_DATA);
    }
    // The parentheses null the places, and a place still null afterwards marks a gap: records 10
    // and 12 leave place 1 null.
    auto** ppIndex = new (std::nothrow) platform::EVENTLOGRECORD*[nRecords]();
    if (ppIndex == nullptr) {
        delete[] pBlock;
        return E_OUTOFMEMORY;
    }
    for (platform::EVENTLOGRECORD* pRecord : records) {
        if (pRecord->RecordNumber >= dwLow && pRecord->RecordNumber <= dwHigh)
            ppIndex[pRecord->RecordNumber - dwLow] = pRecord;
    }
    FreeBuffer();
    m_pBuffer = pBlock;
    m_ppIndex = ppIndex;
    m_dwBufferSize = size;
    m_dwBytesInBuffer = read;
    m_bBufferFilled = 1;
    m_dwLowRecord = dwLow;
    m_dwHighRecord = dwHigh;
    m_nRecords = nRecords;
    return S_OK;
}

HRESULT CKxEventLog::Seek(DWORD dwNumber)
{
    HRESULT hr = S_OK;
    // The current number does not change inside the loop, so the direction stays the same until
    // the number is covered or a read fails or finds no more.
    while (hr == S_OK && !(m_bBufferFilled && dwNumber >= m_dwLowRecord && dwNumber <= m_dwHighRecord))
        hr = ReadBuffer(dwNumber > m_dwCurrentRecord ? kReadForwards : kReadBackwards, 0);
    // On failure the position goes to an edge of the held block: with 10 to 20 held, seeking 21 at
    // the end of the log leaves 20 current.
    if (hr == S_OK)
        m_dwCurrentRecord = dwNumber;
    else
        m_dwCurrentRecord = dwNumber > m_dwHighRecord ? m_dwHighRecord : m_dwLowRecord;
    return hr;
}

HRESULT CKxEventLog::ReadToEnd(DWORD dwFlags)
{
    HRESULT hr = S_OK;
    while (hr == S_OK)
        hr = ReadBuffer(dwFlags, 0);
    return hr == kNoMoreRecords ? S_OK : hr;
}

// Reading backwards to the end leaves the block with the oldest records held, so its low number is
// the first record. Everything back from the handle's position is read, which takes time on a
// large log.
HRESULT CKxEventLog::First()
{
    const HRESULT hr = ReadToEnd(kReadBackwards);
    m_dwCurrentRecord = m_dwLowRecord;
    return hr;
}

HRESULT CKxEventLog::Last()
{
    const HRESULT hr = ReadToEnd(kReadForwards);
    m_dwCurrentRecord = m_dwHighRecord;
    return hr;
}

HRESULT CKxEventLog::GetCurrentRecord(CKxEventLogRecord& rec)
{
    HRESULT hr = S_OK;
    // Without a held block there is no position yet, so one is read forwards and its lowest number
    // becomes current.
    if (!m_bBufferFilled) {
        hr = ReadBuffer(kReadForwards, 0);
        m_dwCurrentRecord = m_dwLowRecord;
    }
    if (m_bBufferFilled && m_dwCurrentRecord >= m_dwLowRecord && m_dwCurrentRecord <= m_dwHighRecord &&
        m_ppIndex[m_dwCurrentRecord - m_dwLowRecord] != nullptr) {
        rec.Assign(m_ppIndex[m_dwCurrentRecord - m_dwLowRecord]);
        return hr;
    }
    // A read that failed says why; otherwise there is no record here.
    return FAILED(hr) ? hr : kNoMoreRecords;
}

HRESULT CKxEventLog::GetCurrentRecordNumber(DWORD* pdwNumber)
{
    *pdwNumber = m_dwCurrentRecord;
    return S_OK;
}

HRESULT CKxEventLog::MoveFirst(CKxEventLogRecord& rec)
{
    const HRESULT hr = First();
    return hr != S_OK ? hr : GetCurrentRecord(rec);
}

HRESULT CKxEventLog::MoveLast(CKxEventLogRecord& rec)
{
    const HRESULT hr = Last();
    return hr != S_OK ? hr : GetCurrentRecord(rec);
}

// A gap counts as a step: with 10 and 12 held, moving on from 10 makes 11 current and gives no
// record, and the next call gives 12.
HRESULT CKxEventLog::MoveNext(CKxEventLogRecord& rec)
{
    const HRESULT hr = Seek(m_dwCurrentRecord + 1);
    return hr != S_OK ? hr : GetCurrentRecord(rec);
}

HRESULT CKxEventLog::MovePrev(CKxEventLogRecord& rec)
{
    // Record numbers start at 1: before the first there is nothing to seek.
    if (m_dwCurrentRecord == 0)
        return kNoMoreRecords;
    const HRESULT hr = Seek(m_dwCurrentRecord - 1);
    return hr != S_OK ? hr : GetCurrentRecord(rec);
}

HRESULT CKxEventLog::Report(WORD wType, WORD wCategory, DWORD dwEventID, const void* pUserSid, WORD wNumStrings,
                            DWORD dwDataSize, const OLECHAR* const* ppszStrings, const void* pRawData)
{
    // 0xFFFF strings are refused because the help link adds one, and the count would wrap to 0 in
    // a WORD.
    if ((wNumStrings > 0 && ppszStrings == nullptr) || (dwDataSize > 0 && pRawData == nullptr) || wNumStrings == 0xFFFF)
        return E_INVALIDARG;
    if (g_strHelpLink.IsEmpty())
        buildHelpLink();
    std::vector<const OLECHAR*> strings(ppszStrings, ppszStrings + wNumStrings);
    // The link goes last, even when empty, so a caller with two strings passes three. The list
    // holds pointers, not copies, so the caller's strings must last until ReportEventW returns.
    strings.push_back(g_strHelpLink.GetText());
    return statusOf(platform::ReportEventW(m_hLog, wType, wCategory, dwEventID, pUserSid,
                                           static_cast<WORD>(wNumStrings + 1), dwDataSize, strings.data(), pRawData));
}
