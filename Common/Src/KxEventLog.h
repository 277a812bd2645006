#pragma once
// CKxEventLog: one open event log, named by an event source and a machine, through
// which the common library writes records (with the help link as an extra last string)
// and reads them back one by one in either direction, counts, backs up and clears.
//
// Status values: 0 for success; ERROR_NO_MORE_ITEMS (259) when there are no more
// records; otherwise an HRESULT made from the platform's error code e as
// 0x80070000 | (e & 0xFFFF) when e is above 0. Nothing is thrown.

#include "Common/Src/KxEventLogRecord.h"
#include "Common/Src/KxString.h"
#include "platform/eventlog/EventLogApi.h"
#include "platform/kernel/Event.h"

class CKxEventLog
{
public:
    // Stores both names (null or empty machine: this machine) and opens the log; a
    // failure is kept in GetLastOpenError and Open may be called again.
    explicit CKxEventLog(const OLECHAR* pszSource, const OLECHAR* pszMachine = nullptr);
    ~CKxEventLog();

    CKxEventLog(const CKxEventLog&) = delete;
    CKxEventLog& operator=(const CKxEventLog&) = delete;

    // 0 at once when the log is open; else opens it with a fresh 2048-byte read buffer.
    HRESULT Open();
    // 0 when closed (or already closed); a failed close keeps the handle.
    HRESULT Close();
    HRESULT Reopen();
    // Clears the log without a backup file.
    HRESULT Clear();
    HRESULT Backup(const OLECHAR* pszFileName);
    HRESULT GetOldestRecord(DWORD* pdwOldest);
    HRESULT GetNumberOfRecords(DWORD* pdwCount);
    // Signals hEvent (platform/kernel/Event.h) whenever records are written to the log,
    // until the log is closed.
    HRESULT NotifyChange(HANDLE hEvent);

    // The platform's read of whole records; its end of the log gives 259.
    HRESULT Read(DWORD dwFlags, DWORD dwOffset, void* pBuffer, DWORD cbBuffer, DWORD* pcbRead, DWORD* pcbNeeded);

    // Position on the oldest, newest, next or previous record and fill rec. Past either
    // end the status is 259 and the position stays on the last record there was; rec is
    // left untouched whenever the status is not 0.
    HRESULT MoveFirst(CKxEventLogRecord& rec);
    HRESULT MoveLast(CKxEventLogRecord& rec);
    HRESULT MoveNext(CKxEventLogRecord& rec);
    HRESULT MovePrev(CKxEventLogRecord& rec);
    HRESULT GetCurrentRecord(CKxEventLogRecord& rec);
    HRESULT GetCurrentRecordNumber(DWORD* pdwNumber);

    // Writes one record: the wNumStrings strings and, as one more last string, the help
    // link (empty when the log manager's "Help Web Server" setting is absent or the
    // server's message file gives no link). userSid is not kept. E_INVALIDARG when the
    // strings or the data are null with a count, or the count leaves no room for the link.
    HRESULT Report(WORD wType, WORD wCategory, DWORD dwEventID, const void* pUserSid, WORD wNumStrings,
                   DWORD dwDataSize, const OLECHAR* const* ppszStrings, const void* pRawData);

    HRESULT GetLastOpenError() const { return m_hrLastOpenError; }
    BOOL IsOpen() const { return m_hLog != nullptr; }
    // The size the read buffer has now (2048 after opening, then what the last read needed).
    DWORD GetBufferSize() const { return m_dwBufferSize; }

private:
    HRESULT ReadBuffer(DWORD dwFlags, DWORD dwOffset);
    HRESULT Seek(DWORD dwNumber);
    // Sequential reads in one direction until the end of the log (0) or a failure.
    HRESULT ReadToEnd(DWORD dwFlags);
    HRESULT First();
    HRESULT Last();
    void FreeBuffer();

    platform::HEVENTLOG m_hLog;
    HRESULT m_hrLastOpenError;
    BYTE* m_pBuffer;
    platform::EVENTLOGRECORD** m_ppIndex;
    DWORD m_dwBufferSize;
    DWORD m_dwBytesInBuffer;
    DWORD m_dwLowRecord;
    DWORD m_dwHighRecord;
    DWORD m_nRecords;
    DWORD m_dwCurrentRecord;
    BYTE m_bBufferFilled;
    CKxString m_strSource;
    CKxString m_strMachine;
};

// The help-link text (empty until a Report finds the log manager's setting). For tests:
// KxResetHelpLink empties it, so the next Report builds it again.
const CKxString& KxHelpLink();
void KxResetHelpLink();
