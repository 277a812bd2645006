/*
 * Turns one raw event log record into an object that owns copies of its names, strings and data,
 * so it stays usable after the read buffer is gone. Assign and CopyFrom both start with Clear,
 * which frees the two arrays, and then fill the fields again. Variable-length parts are reached
 * through offsets inside the record and are checked against its Length before they are copied. The
 * two text getters look up the source's message file in the shared cache on each call and leave
 * the text empty when there is none.
 */
#include "Common/Src/KxEventLogRecord.h"

#include "Common/Src/KxMessageFile.h"

#include <cstring>
#include <vector>

namespace {

// The zero-ended wide text at byte offset `at` of the record, read no further than
// `end`; *next is the offset after its zero (or end).
CKxString textAt(const BYTE* pBase, DWORD at, DWORD end, DWORD* next)
{
    std::vector<OLECHAR> chars;
    DWORD offset = at;
    // A whole character must fit before the end, so an odd last byte is never read: with offset 60
    // and end 61, 62 <= 61 fails and the text stops there.
    while (offset + sizeof(OLECHAR) <= end) {
        OLECHAR ch = 0;
        std::memcpy(&ch, pBase + offset, sizeof ch);
        offset += sizeof(OLECHAR);
        if (ch == 0)
            break;
        chars.push_back(ch);
    }
    *next = offset;
    return chars.empty() ? CKxString() : CKxString(chars.data(), static_cast<int>(chars.size()));
}

} // namespace

// Both pointers must be null before Clear runs, because Clear passes them to delete[]. The other
// constructors delegate here for the same reason.
CKxEventLogRecord::CKxEventLogRecord() : m_pData(nullptr), m_pStrings(nullptr)
{
    Clear();
}

CKxEventLogRecord::CKxEventLogRecord(const platform::EVENTLOGRECORD* pRecord) : CKxEventLogRecord()
{
    Assign(pRecord);
}

CKxEventLogRecord::CKxEventLogRecord(const CKxEventLogRecord& other) : CKxEventLogRecord()
{
    CopyFrom(other);
}

CKxEventLogRecord& CKxEventLogRecord::operator=(const CKxEventLogRecord& other)
{
    // CopyFrom clears the target first, so without this test a self-assignment would erase the
    // very fields it is about to copy.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CKxEventLogRecord::~CKxEventLogRecord()
{
    Clear();
}

void CKxEventLogRecord::Clear()
{
    delete[] m_pData;
    delete[] m_pStrings;
    m_pData = nullptr;
    m_pStrings = nullptr;
    m_dwRecordNumber = 0;
    m_dwTimeGenerated = 0;
    m_dwTimeWritten = 0;
    m_dwEventID = 0;
    m_wEventType = 0;
    m_wCategory = 0;
    m_strSourceName.Empty();
    m_strComputerName.Empty();
    m_dwDataLength = 0;
    m_nStrings = 0;
}

void CKxEventLogRecord::CopyFrom(const CKxEventLogRecord& other)
{
    Clear();
    m_dwRecordNumber = other.m_dwRecordNumber;
    m_dwTimeGenerated = other.m_dwTimeGenerated;
    m_dwTimeWritten = other.m_dwTimeWritten;
    m_dwEventID = other.m_dwEventID;
    m_wEventType = other.m_wEventType;
    m_wCategory = other.m_wCategory;
    m_strSourceName = other.m_strSourceName;
    m_strComputerName = other.m_strComputerName;
    if (other.m_dwDataLength > 0) {
        m_pData = new BYTE[other.m_dwDataLength];
        std::memcpy(m_pData, other.m_pData, other.m_dwDataLength);
        m_dwDataLength = other.m_dwDataLength;
    }
    if (other.m_nStrings > 0) {
        m_pStrings = new CKxString[other.m_nStrings];
        // The count is set after the allocation, so if new throws, the object still holds zero
        // strings and a null array.
        m_nStrings = other.m_nStrings;
        for (DWORD i = 0; i < m_nStrings; ++i)
            m_pStrings[i] = other.m_pStrings[i];
    }
}

void CKxEventLogRecord::Assign(const platform::EVENTLOGRECORD* pRecord)
{
    Clear();
    if (pRecord == nullptr)
        return;
    const auto* pBase = reinterpret_cast<const BYTE*>(pRecord);
    const DWORD end = pRecord->Length;
    m_dwRecordNumber = pRecord->RecordNumber;
    m_dwTimeGenerated = pRecord->TimeGenerated;
    m_dwTimeWritten = pRecord->TimeWritten;
    m_dwEventID = pRecord->EventID;
    m_wEventType = pRecord->EventType;
    m_wCategory = pRecord->EventCategory;
    // A record shorter than its fixed header keeps the numbers taken above, but its names, strings
    // and data stay empty.
    if (end < sizeof(platform::EVENTLOGRECORD))
        return;
    DWORD next = 0;
    m_strSourceName = textAt(pBase, sizeof(platform::EVENTLOGRECORD), end, &next);
    // The computer name starts right after the source name's zero. If the source name ran to the
    // end, next equals end and this name is empty.
    m_strComputerName = textAt(pBase, next, end, &next);

    if (pRecord->NumStrings > 0 && pRecord->StringOffset >= sizeof(platform::EVENTLOGRECORD) &&
        pRecord->StringOffset < end) {
        m_pStrings = new CKxString[pRecord->NumStrings];
        m_nStrings = pRecord->NumStrings;
        next = pRecord->StringOffset;
        // Strings lie back to back, so each start comes from the previous end. Once the end is
        // reached, the remaining ones are empty but still counted.
        for (DWORD i = 0; i < m_nStrings; ++i)
            m_pStrings[i] = textAt(pBase, next, end, &next);
    }
    // Compared by subtraction because a sum could wrap: with end 200, offset 180 and length
    // 0xFFFFFFF0, the sum would be 164 and pass, while 200 - 180 = 20 rejects it.
    if (pRecord->DataLength > 0 && pRecord->DataOffset <= end && pRecord->DataLength <= end - pRecord->DataOffset) {
        m_pData = new BYTE[pRecord->DataLength];
        std::memcpy(m_pData, pBase + pRecord->DataOffset, pRecord->DataLength);
        m_dwDataLength = pRecord->DataLength;
    }
}

CKxString CKxEventLogRecord::GetString(DWORD nIndex) const
{
    if (nIndex < m_nStrings)
        return CKxString(m_pStrings[nIndex].GetText());
    return CKxString(u"String index out of bounds");
}

void CKxEventLogRecord::GetMessageText(CKxString& strText) const
{
    CKxMessageFile* pFile = KxMessageFileCache().Find(m_strSourceName);
    if (pFile == nullptr) {
        strText.Empty();
        return;
    }
    // These pointers borrow the text of m_pStrings, so they hold while the record is unchanged,
    // which covers the call below.
    std::vector<const OLECHAR*> strings;
    for (DWORD i = 0; i < m_nStrings; ++i)
        strings.push_back(m_pStrings[i].GetText());
    pFile->FormatMessage(strText, m_dwEventID, strings.empty() ? nullptr : strings.data(), m_nStrings, FALSE);
}

void CKxEventLogRecord::GetCategoryText(CKxString& strText) const
{
    CKxMessageFile* pFile = KxMessageFileCache().Find(m_strSourceName);
    if (pFile == nullptr) {
        strText.Empty();
        return;
    }
    pFile->FormatMessage(strText, m_wCategory, nullptr, 0, TRUE);
}
