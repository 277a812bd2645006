/*
 * Serves the handle-based event log calls on top of the stored log: parameters are checked, wide
 * texts become UTF-8 on the way in, and stored events become packed binary records on the way out.
 * A handle carries the source name for writes, the position for sequential reads and the change
 * watches attached through it; the records themselves stay in the log, which handles share.
 * Reading fetches a batch of events, lays each out and copies as many whole records as fit. Change
 * notification works by comparing snapshots of the log file, so writes from other processes are
 * seen too. Closing a handle ends its watches before the handle goes away.
 */
#include "platform/eventlog/EventLogApi.h"

#include "platform/eventlog/EventLog.h"
#include "platform/kernel/Event.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Watches the log file for writes. SQLite raises the change counter in a database
// file's header (4 bytes, big-endian, at offset 24) with every commit of a rollback
// journal, which the log uses; a new file (a first write, or the log replaced) counts
// as a change too.
class LogChangeWatch : public EventWatch
{
public:
    // The baseline is taken at construction, so only commits made after this point count as a
    // change.
    LogChangeWatch() : m_path(eventLogPath()) { m_seen = look(); }

    std::vector<std::string> files() const override { return {m_path}; }

    bool changed() override
    {
        // Comparing and replacing m_seen must be one step; otherwise two callers at once could
        // both report the same commit.
        std::lock_guard lock(m_mutex);
        const Look now = look();
        const bool changed = now != m_seen;
        m_seen = now;
        // The snapshot moves forward even when the watch has ended; only the report is suppressed.
        // Several commits between two calls come out as one change.
        return changed && !m_ended;
    }

    bool ended() const override { return m_ended; }
    void end() { m_ended = true; }

private:
    // What identifies a state of the file. The inode is compared as well as the counter because a
    // replaced file could happen to carry the same counter value.
    struct Look
    {
        ino_t inode = 0;
        uint32_t counter = 0;
        bool operator!=(const Look& other) const { return inode != other.inode || counter != other.counter; }
    };

    Look look() const
    {
        Look now;
        const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        // A log that does not exist yet gives the all-zero snapshot, so its later creation shows
        // up as a new inode.
        if (fd < 0)
            return now;
        struct stat st = {};
        unsigned char counter[4] = {};
        if (fstat(fd, &st) == 0 && pread(fd, counter, sizeof counter, 24) == sizeof counter) {
            now.inode = st.st_ino;
            // Assembled byte by byte, so the result does not depend on the host's byte order:
            // bytes 0, 0, 1, 2 give 258.
            now.counter = (uint32_t{counter[0]} << 24) | (uint32_t{counter[1]} << 16) | (uint32_t{counter[2]} << 8) |
                          uint32_t{counter[3]};
        } else if (fstat(fd, &st) == 0) {
            // A file too short to hold the counter, such as one just created, is still told apart
            // from no file by its inode.
            now.inode = st.st_ino;
        }
        close(fd);
        return now;
    }

    std::string m_path;
    std::mutex m_mutex;
    Look m_seen;
    // Atomic because it is set and read without taking m_mutex.
    std::atomic<bool> m_ended{false};
};

} // namespace

// State behind an HEVENTLOG. The read position changes without a lock, so reads sharing one handle
// have to be serialised by the caller.
struct EventLogHandle
{
    std::string source;
    bool started = false; // a sequential read has set `next`
    DWORD next = 0;       // the record a sequential read starts at
    // Kept so that closing the handle can end them; shared ownership lets a watch outlive the
    // handle.
    std::vector<std::shared_ptr<LogChangeWatch>> watches;
};

namespace {

// Enough records per query to fill the usual buffers; a read asks again when more fit.
constexpr size_t kRecordsPerQuery = 256;

std::string hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the zeroed buffer is offered, so the name stays terminated even if it is
    // cut short.
    if (gethostname(name, sizeof name - 1) != 0)
        return "localhost";
    return name;
}

bool isThisMachine(const std::u16string& machine)
{
    std::u16string name = machine;
    // Accepts the \\name form as well as the bare name. The comparison with the host name is
    // case-sensitive.
    if (name.rfind(u"\\\\", 0) == 0)
        name.erase(0, 2);
    return name.empty() || name == u"." || utf16ToUtf8(name) == hostName();
}

void appendWide(std::string* out, const std::u16string& text)
{
    // The extra unit is the terminating zero that c_str() guarantees, so an empty text still takes
    // two bytes.
    out->append(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(char16_t));
}

void padToDword(std::string* out)
{
    while (out->size() % sizeof(DWORD) != 0)
        out->push_back('\0');
}

// The record in the platform's layout.
std::string layoutRecord(const StoredEvent& event, const std::u16string& computer)
{
    // Space for the fixed part is reserved first and filled last, once the offsets and total
    // length are known. Example: source "App", computer "pc", one string "a" and 3 data bytes give
    // 56 + 8 + 6 = 70, padded to 72 (StringOffset), then 76 (DataOffset), 79 padded to 80, and 84
    // with the closing length.
    std::string out(sizeof(EVENTLOGRECORD), '\0');
    appendWide(&out, utf8ToUtf16(event.source));
    appendWide(&out, computer);
    padToDword(&out);
    // No user SID is stored: its offset equals that of the strings and its length stays 0.
    const size_t sidOffset = out.size();
    const size_t stringOffset = out.size();
    for (const std::string& text : event.strings)
        appendWide(&out, utf8ToUtf16(text));
    const size_t dataOffset = out.size();
    out.append(reinterpret_cast<const char*>(event.data.data()), event.data.size());
    padToDword(&out);
    out.append(sizeof(DWORD), '\0');

    EVENTLOGRECORD record = {};
    record.Length = static_cast<DWORD>(out.size());
    record.Reserved = 0x654c664c; // "LfLe", as the platform marks its records
    record.RecordNumber = event.recordNumber;
    record.TimeGenerated = event.timeGenerated;
    record.TimeWritten = event.timeWritten;
    record.EventID = event.eventId;
    record.EventType = event.type;
    // Capped because the field is a WORD; a plain cast would turn 65536 into 0.
    record.NumStrings = static_cast<WORD>(std::min<size_t>(event.strings.size(), 0xFFFF));
    record.EventCategory = event.category;
    record.StringOffset = static_cast<DWORD>(stringOffset);
    record.UserSidOffset = static_cast<DWORD>(sidOffset);
    record.DataLength = static_cast<DWORD>(event.data.size());
    record.DataOffset = static_cast<DWORD>(dataOffset);
    std::memcpy(out.data(), &record, sizeof record);
    // The repeated length lets a reader standing at the end of a record step back to its start.
    std::memcpy(out.data() + out.size() - sizeof(DWORD), &record.Length, sizeof(DWORD));
    return out;
}

std::string utf8Path(const WCHAR* path)
{
    return path == nullptr ? std::string() : utf16ToUtf8(path);
}

} // namespace

LONG OpenEventLogW(const WCHAR* machine, const WCHAR* source, HEVENTLOG* phLog)
{
    if (phLog == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phLog = nullptr;
    if (source == nullptr || *source == u'\0')
        return ERROR_INVALID_PARAMETER;
    if (machine != nullptr && !isThisMachine(machine))
        return ERROR_BAD_NETPATH;
    *phLog = new EventLogHandle{utf16ToUtf8(source), false, 0, {}};
    return ERROR_SUCCESS;
}

LONG CloseEventLog(HEVENTLOG hLog)
{
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    for (const auto& watch : hLog->watches)
        watch->end();
    delete hLog;
    return ERROR_SUCCESS;
}

LONG ReadEventLogW(HEVENTLOG hLog, DWORD flags, DWORD offset, void* buffer, DWORD size, DWORD* read, DWORD* needed)
{
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    if (read == nullptr || needed == nullptr)
        return ERROR_INVALID_PARAMETER;
    *read = 0;
    *needed = 0;
    // Other flag bits are ignored. Setting both flags of a pair matches neither constant below and
    // is refused, as is setting none.
    const DWORD kind = flags & (EVENTLOG_SEQUENTIAL_READ | EVENTLOG_SEEK_READ);
    const DWORD direction = flags & (EVENTLOG_FORWARDS_READ | EVENTLOG_BACKWARDS_READ);
    if ((kind != EVENTLOG_SEQUENTIAL_READ && kind != EVENTLOG_SEEK_READ) ||
        (direction != EVENTLOG_FORWARDS_READ && direction != EVENTLOG_BACKWARDS_READ))
        return ERROR_INVALID_PARAMETER;
    const bool forwards = direction == EVENTLOG_FORWARDS_READ;
    DWORD from = offset;
    // A first sequential read starts beyond either end of the numbering: 0 going forwards, the
    // largest DWORD going backwards.
    if (kind == EVENTLOG_SEQUENTIAL_READ)
        from = hLog->started ? hLog->next : (forwards ? 0 : UINT32_MAX);
    if (!forwards && hLog->started && kind == EVENTLOG_SEQUENTIAL_READ && hLog->next == 0)
        return ERROR_HANDLE_EOF; // read back past record 1

    std::vector<StoredEvent> events;
    if (!readStoredEvents(from, forwards, kRecordsPerQuery, &events))
        return ERROR_ACCESS_DENIED;
    if (events.empty())
        return ERROR_HANDLE_EOF;
    const std::u16string computer = utf8ToUtf16(hostName());
    auto* out = static_cast<char*>(buffer);
    DWORD used = 0;
    DWORD last = 0;
    for (const StoredEvent& event : events) {
        const std::string record = layoutRecord(event, computer);
        // used never exceeds size, so the subtraction cannot wrap. With 84-byte records and a
        // 200-byte buffer, two are copied and the third stays for the next call, as only 32 bytes
        // are left.
        if (record.size() > size - used) {
            if (used == 0) {
                *needed = static_cast<DWORD>(record.size());
                return ERROR_INSUFFICIENT_BUFFER;
            }
            break;
        }
        // Checked after the size, so a null buffer with size 0 can be used to ask for the size of
        // the next record.
        if (buffer == nullptr)
            return ERROR_INVALID_PARAMETER;
        // The record's bytes as laid out; its texts carry their own terminators.
        std::memcpy(out + used, record.data(), record.size()); // NOLINT(bugprone-not-null-terminated-result): see above
        used += static_cast<DWORD>(record.size());
        last = event.recordNumber;
    }
    *read = used;
    hLog->started = true;
    // Seek reads set the position too, so a sequential read can continue from one. After records 1
    // to 3 forwards it is 4; after reading back to record 1 it is 0, which the check above reports
    // as the end. Failed reads leave it unchanged.
    hLog->next = forwards ? last + 1 : last - 1;
    return ERROR_SUCCESS;
}

LONG ReportEventW(HEVENTLOG hLog, WORD type, WORD category, DWORD eventId, const void* /*userSid*/, WORD numStrings,
                  DWORD dataSize, const WCHAR* const* strings, const void* rawData)
{
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    if ((numStrings > 0 && strings == nullptr) || (dataSize > 0 && rawData == nullptr))
        return ERROR_INVALID_PARAMETER;
    EventWrite event;
    event.source = hLog->source;
    event.eventId = eventId;
    event.type = type;
    event.category = category;
    // A null entry is kept as an empty text so that later strings hold their insert numbers.
    for (WORD i = 0; i < numStrings; ++i)
        event.strings.push_back(strings[i] == nullptr ? std::string() : utf16ToUtf8(strings[i]));
    const auto* data = static_cast<const BYTE*>(rawData);
    event.data.assign(data, data + dataSize);
    return writeEvent(event) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG BackupEventLogW(HEVENTLOG hLog, const WCHAR* backupFile)
{
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::string path = utf8Path(backupFile);
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    // Tested beforehand only to give this case its own status; backupStoredEvents itself also
    // refuses an existing file.
    if (std::filesystem::exists(path))
        return ERROR_ALREADY_EXISTS;
    return backupStoredEvents(path) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG ClearEventLogW(HEVENTLOG hLog, const WCHAR* backupFile)
{
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    if (backupFile != nullptr) {
        // A failed backup returns here, before anything is removed.
        const LONG status = BackupEventLogW(hLog, backupFile);
        if (status != ERROR_SUCCESS)
            return status;
    }
    return clearStoredEvents() ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG NotifyChangeEventLog(HEVENTLOG hLog, void* hEvent)
{
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    auto watch = std::make_shared<LogChangeWatch>();
    // The handle records the watch only once it is attached, so a refused event leaves nothing
    // behind in the handle.
    if (!attachEventWatch(hEvent, watch))
        return ERROR_INVALID_HANDLE;
    hLog->watches.push_back(std::move(watch));
    return ERROR_SUCCESS;
}

LONG GetOldestEventLogRecord(HEVENTLOG hLog, DWORD* oldest)
{
    DWORD count = 0;
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    // The null test comes first, so storedEventRange is never given a null pointer. An empty log
    // succeeds with 0.
    return oldest != nullptr && storedEventRange(oldest, &count) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

LONG GetNumberOfEventLogRecords(HEVENTLOG hLog, DWORD* count)
{
    DWORD oldest = 0;
    if (hLog == nullptr)
        return ERROR_INVALID_HANDLE;
    return count != nullptr && storedEventRange(&oldest, count) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

} // namespace platform
