#pragma once
// CKxEventLogRecord: one record read from an event log, held as plain fields, with its
// message and category texts formatted from the message files its source registered
// (through the process-wide message-file cache).

#include "Common/Src/KxString.h"
#include "platform/eventlog/EventLogApi.h"

#include <vector>

class CKxEventLogRecord
{
public:
    // Zero numbers, empty texts, no data, no strings.
    CKxEventLogRecord();
    // Assign(pRecord).
    explicit CKxEventLogRecord(const platform::EVENTLOGRECORD* pRecord);
    // A deep copy: strings and data are copied.
    CKxEventLogRecord(const CKxEventLogRecord& other);
    CKxEventLogRecord& operator=(const CKxEventLogRecord& other);
    ~CKxEventLogRecord();

    // Takes the fields of a record in the platform's layout. Names, strings and data
    // are read only inside the record's own Length; a string or name that runs past it
    // is cut at the record's end, and strings or data that start outside it are left out.
    void Assign(const platform::EVENTLOGRECORD* pRecord);

    DWORD GetRecordNumber() const { return m_dwRecordNumber; }
    DWORD GetTimeGenerated() const { return m_dwTimeGenerated; }
    DWORD GetTimeWritten() const { return m_dwTimeWritten; }
    DWORD GetEventID() const { return m_dwEventID; }
    WORD GetEventType() const { return m_wEventType; }
    WORD GetCategory() const { return m_wCategory; }
    const CKxString& GetSourceName() const { return m_strSourceName; }
    const CKxString& GetComputerName() const { return m_strComputerName; }
    DWORD GetDataLength() const { return m_dwDataLength; }
    const BYTE* GetData() const { return m_pData; }
    DWORD GetNumStrings() const { return m_nStrings; }

    // The string's text (empty for one that has none); "String index out of bounds"
    // for an index outside the strings.
    CKxString GetString(DWORD nIndex) const;
    // The event id's message from the source's event message file with the record's
    // strings inserted; empty when the source has no message file or no such message.
    void GetMessageText(CKxString& strText) const;
    // The category's text from the source's category message file (its event message
    // file when both are one file), inserts left as written; empty when there is none.
    void GetCategoryText(CKxString& strText) const;

private:
    void Clear();
    void CopyFrom(const CKxEventLogRecord& other);

    DWORD m_dwRecordNumber;
    DWORD m_dwTimeGenerated;
    DWORD m_dwTimeWritten;
    DWORD m_dwEventID;
    WORD m_wEventType;
    WORD m_wCategory;
    CKxString m_strSourceName;
    CKxString m_strComputerName;
    BYTE* m_pData;
    DWORD m_dwDataLength;
    CKxString* m_pStrings;
    DWORD m_nStrings;
};
