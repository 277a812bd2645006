#include "platform/olvane/KxTeskStore.h"

#include "platform/com/Stream.h"
#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/files/FileInFolder.h"
#include "platform/files/MachineFolder.h"
#include "platform/olvane/KxTesk.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace olvane {
namespace {

// The reads of the store. Open prepares each of them once: SQLite reads nothing of a file
// when it opens it, so this is where a file that is no manifest, is damaged where its
// schema lies, or lacks a table or column of the reads is found. A message's properties
// and parts are read together with the message's own row, so that a message the store
// does not hold is told from one without the property or without parts.
constexpr const char* kSelectMailboxIds = "SELECT MailboxID FROM Mailbox ORDER BY MailboxID";
constexpr const char* kSelectMailbox =
    "SELECT Alias, DirectoryID, DisplayName, SubscriberType FROM Mailbox WHERE MailboxID = ?";
// ASCII letters without case, as the server compares aliases; an index on the column
// answers it without reading every mailbox.
constexpr const char* kSelectMailboxIdsByAlias =
    "SELECT MailboxID FROM Mailbox WHERE Alias = ?1 COLLATE NOCASE ORDER BY MailboxID";
constexpr const char* kSelectMessageIds = "SELECT m.MessageID FROM Mailbox b LEFT JOIN Message m "
                                          "ON m.MailboxID = b.MailboxID WHERE b.MailboxID = ? ORDER BY m.MessageID";
constexpr const char* kSelectMessage = "SELECT MailboxID, SenderMailboxID, Subject FROM Message WHERE MessageID = ?";
constexpr const char* kSelectProperty = "SELECT p.Value FROM Message m LEFT JOIN Property p "
                                        "ON p.MessageID = m.MessageID AND p.PropID = ?2 WHERE m.MessageID = ?1";
constexpr const char* kSelectAudioParts = "SELECT a.File, a.Encrypted FROM Message m LEFT JOIN AudioPart a "
                                          "ON a.MessageID = m.MessageID WHERE m.MessageID = ? ORDER BY a.Position";
constexpr const char* kReads[] = {kSelectMailboxIds, kSelectMailbox,  kSelectMailboxIdsByAlias, kSelectMessageIds,
                                  kSelectMessage,    kSelectProperty, kSelectAudioParts};
// The long texts' second way: the row of a value too long for a whole read.
constexpr const char* kSelectPropertyRow = "SELECT rowid FROM Property WHERE MessageID = ? AND PropID = ?";
// Every property of a message at once, in the order of its rows.
constexpr const char* kSelectProperties = "SELECT p.PropID, p.Value FROM Message m LEFT JOIN Property p "
                                          "ON p.MessageID = m.MessageID WHERE m.MessageID = ? ORDER BY p.rowid";
constexpr const char* kSelectPropertyRows = "SELECT PropID, rowid FROM Property WHERE MessageID = ? ORDER BY rowid";
constexpr const char* kSelectAudioPartRows =
    "SELECT rowid, Encrypted FROM AudioPart WHERE MessageID = ? ORDER BY Position";

// The most bytes of a text the store reads: enough for kMaxStoreTextChars + 1
// characters of UTF-8 (three bytes at most for each UTF-16 character), and above
// kMaxPartNameBytes. SQLite refuses to read a longer value whole (SQLITE_TOOBIG) before it
// allocates for it; such a value is read as far as this through the blob interface.
constexpr size_t kStoreTextReadBytes = 3 * (kMaxStoreTextChars + 1);
static_assert(kStoreTextReadBytes > kMaxPartNameBytes);

// The HRESULT of a failed SQLite call on the manifest.
HRESULT storeError(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: // a statement against a table or column the file does not have
        return HRESULT_FROM_WIN32(ERROR_BADDB);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        return E_ACCESSDENIED;
    case SQLITE_NOMEM:
        return E_OUTOFMEMORY;
    default:
        return STG_E_READFAULT;
    }
}

using platform::SqliteStatement;

// The failure of the statement's preparation, as an HRESULT.
HRESULT prepareResult(const SqliteStatement& statement)
{
    return statement.ok() ? S_OK : storeError(statement.prepared());
}

// The next row of a read: S_OK a row, S_FALSE no row left, or the failure. A read that
// fails is never taken for the end of the rows.
HRESULT next(SqliteStatement& select)
{
    const int rc = select.step();
    return rc == SQLITE_ROW ? S_OK : rc == SQLITE_DONE ? S_FALSE : storeError(rc);
}

// The first column of every row of select; *ids is set only when every row was read.
HRESULT readIds(SqliteStatement& select, std::vector<int64_t>* ids)
{
    std::vector<int64_t> found;
    HRESULT hr = S_OK;
    while ((hr = next(select)) == S_OK)
        found.push_back(select.integer(0));
    if (FAILED(hr))
        return hr;
    *ids = std::move(found);
    return S_OK;
}

// Keeps of a UTF-8 text what the store hands out: no character cut in half at its end,
// and at most kMaxStoreTextChars + 1 UTF-16 characters.
void boundText(std::string& text)
{
    size_t units = 0;
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (at + length > text.size())
            break;
        units += length == 4 ? 2 : 1;
        if (units > kMaxStoreTextChars + 1)
            break;
        at += length;
    }
    text.resize(at);
}

// A text column of a row read whole, kept as boundText keeps it.
std::optional<std::string> boundedText(const SqliteStatement& select, int column)
{
    std::optional<std::string> text = select.optionalText(column);
    if (text)
        boundText(*text);
    return text;
}

// A value of column in the row rowid of table too long to be read whole: its first
// kStoreTextReadBytes bytes, read through the blob interface, which reads no further
// (*longer tells that it held more). A NULL or a number is read as it is.
HRESULT readLongValue(sqlite3* db, const char* table, const char* column, int64_t rowid,
                      std::optional<std::string>* text, bool* longer = nullptr)
{
    // The kind of the value, and a number as it is; typeof reads no text or blob.
    const std::string col = column;
    const std::string sql = "SELECT typeof(" + col + "), CASE WHEN typeof(" + col + ") IN ('integer', 'real') THEN " +
                            col + " END FROM " + table + " WHERE rowid = ?";
    SqliteStatement kind(db, sql.c_str());
    kind.bind(1, rowid);
    const int rc = kind.step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? kStoreHole : storeError(rc);
    const std::string type = kind.text(0);
    if (longer != nullptr)
        *longer = false;
    if (type == "null") {
        text->reset();
        return S_OK;
    }
    if (type != "text" && type != "blob") {
        *text = kind.text(1);
        return S_OK;
    }
    sqlite3_blob* blob = nullptr;
    int opened = sqlite3_blob_open(db, "main", table, column, rowid, 0, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return storeError(opened);
    }
    const auto size = static_cast<size_t>(sqlite3_blob_bytes(blob));
    std::string bytes(std::min(size, kStoreTextReadBytes), '\0');
    opened = sqlite3_blob_read(blob, bytes.data(), static_cast<int>(bytes.size()), 0);
    sqlite3_blob_close(blob);
    if (opened != SQLITE_OK)
        return storeError(opened);
    if (longer != nullptr)
        *longer = size > bytes.size();
    boundText(bytes);
    *text = std::move(bytes);
    return S_OK;
}

// Whether a step failed only because a value was too long to be read whole.
bool tooLong(int rc)
{
    return (rc & 0xFF) == SQLITE_TOOBIG;
}

// A property's value column as the store holds it: NULL, an integer, a real or a
// text (kept as boundText keeps it).
std::optional<StoreValue> columnValue(const SqliteStatement& select, int column)
{
    switch (select.type(column)) {
    case SQLITE_NULL:
        return std::nullopt;
    case SQLITE_INTEGER:
        return select.integer(column);
    case SQLITE_FLOAT:
        return select.real(column);
    default:
        return boundedText(select, column).value_or(std::string());
    }
}

// The value of the Property row rowid: read whole, or as far as the store reads a value
// too long to be read whole.
HRESULT readPropertyRow(sqlite3* db, int64_t rowid, std::optional<StoreValue>* value)
{
    SqliteStatement select(db, "SELECT Value FROM Property WHERE rowid = ?");
    select.bind(1, rowid);
    const int rc = select.step();
    if (rc == SQLITE_ROW) {
        *value = columnValue(select, 0);
        return S_OK;
    }
    if (!tooLong(rc))
        return rc == SQLITE_DONE ? kStoreHole : storeError(rc);
    std::optional<std::string> text;
    const HRESULT hr = readLongValue(db, "Property", "Value", rowid, &text);
    if (FAILED(hr))
        return hr;
    *value = text.value_or(std::string());
    return S_OK;
}

} // namespace

bool storeValueToVariant(const StoreValue& value, VARTYPE type, VARIANT* out)
{
    VariantInit(out);
    const int64_t* number = std::get_if<int64_t>(&value);
    switch (type) {
    case VT_I2:
        if (number == nullptr || *number < INT16_MIN || *number > INT16_MAX)
            return false;
        out->vt = VT_I2;
        out->iVal = static_cast<SHORT>(*number);
        return true;
    case VT_I4:
        if (number == nullptr || *number < INT32_MIN || *number > INT32_MAX)
            return false;
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(*number);
        return true;
    case VT_BOOL:
        if (number == nullptr)
            return false;
        out->vt = VT_BOOL;
        out->boolVal = *number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
    case VT_DATE:
        if (const double* date = std::get_if<double>(&value)) {
            out->vt = VT_DATE;
            out->date = *date;
            return true;
        }
        return false;
    case VT_BSTR:
        if (const std::string* text = std::get_if<std::string>(&value)) {
            const std::u16string wide = platform::utf8ToUtf16(*text);
            out->bstrVal = SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
            out->vt = VT_BSTR;
            return out->bstrVal != nullptr;
        }
        return false;
    default:
        return false;
    }
}

namespace {

// A value that does not fit its id's type, as the store holds it: an integer as VT_I4
// (VT_R8 beyond its range), a real as VT_R8, a text as VT_BSTR.
bool heldValueToVariant(const StoreValue& value, VARIANT* out)
{
    VariantInit(out);
    if (const int64_t* number = std::get_if<int64_t>(&value)) {
        if (*number >= INT32_MIN && *number <= INT32_MAX)
            return storeValueToVariant(value, VT_I4, out);
        out->vt = VT_R8;
        out->dblVal = static_cast<double>(*number);
        return true;
    }
    if (const double* real = std::get_if<double>(&value)) {
        out->vt = VT_R8;
        out->dblVal = *real;
        return true;
    }
    return storeValueToVariant(value, VT_BSTR, out);
}

} // namespace

HRESULT heldPropertyToVariant(const HeldProperty& property, VARIANT* out)
{
    VariantInit(out);
    if (!property.value)
        return KX_E_NOT_FOUND;
    if (storeValueToVariant(*property.value, KxPropType(property.id), out))
        return S_OK;
    return heldValueToVariant(*property.value, out) ? S_OK : E_OUTOFMEMORY;
}

MessageStore::MessageStore(platform::SqliteDatabase db, std::string audioFolder, int audioFolderFd,
                           HRESULT audioFolderFailure)
    : m_db(std::move(db)), m_audioFolder(std::move(audioFolder)), m_audioFolderFd(audioFolderFd),
      m_audioFolderFailure(audioFolderFailure)
{
}

MessageStore::~MessageStore()
{
    if (m_audioFolderFd >= 0)
        ::close(m_audioFolderFd);
}

std::shared_ptr<MessageStore> MessageStore::open(HRESULT* hr)
{
    const std::string path = platform::machinePath(kMessageStoreManifest);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The server writes its store while the suite reads it: a read waits for its lock.
    platform::SqliteDatabase db;
    const int rc = db.open(path, {platform::SqliteOpenMode::ReadOnly, platform::SqliteThreading::FullMutex,
                                  platform::kSqliteBusyTimeoutMs});
    if (rc != SQLITE_OK) {
        *hr = storeError(rc);
        return nullptr;
    }
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH, static_cast<int>(kStoreTextReadBytes));
    for (const char* sql : kReads) {
        const HRESULT prepared = prepareResult(SqliteStatement(db, sql));
        if (FAILED(prepared)) {
            *hr = prepared;
            return nullptr;
        }
    }
    // A damaged page can read as rows that are not there or as empty values without any
    // read failing: the whole file is checked once, here.
    SqliteStatement check(db, "PRAGMA integrity_check(1)");
    const int checked = check.step();
    if (checked != SQLITE_ROW) {
        *hr = prepareResult(check) != S_OK ? prepareResult(check) : storeError(checked);
        return nullptr;
    }
    if (check.text(0) != "ok") {
        *hr = HRESULT_FROM_WIN32(ERROR_BADDB);
        return nullptr;
    }
    // The audio folder, once, without following a link: every part is opened below it.
    const std::string audioFolder = platform::machinePath(kMessageStoreAudioFolder);
    const int folderFd = ::open(audioFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    HRESULT folderFailure = S_OK;
    if (folderFd < 0) {
        struct stat st = {};
        folderFailure = ::lstat(audioFolder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                            ? HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK)
                        : errno == ENOENT || errno == ENOTDIR ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                              : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    *hr = S_OK;
    return std::shared_ptr<MessageStore>(new MessageStore(std::move(db), audioFolder, folderFd, folderFailure));
}

HRESULT MessageStore::mailboxIds(std::vector<int64_t>* ids) const
{
    SqliteStatement select(m_db, kSelectMailboxIds);
    return readIds(select, ids);
}

HRESULT MessageStore::mailboxIdsByAlias(const std::string& alias, std::vector<int64_t>* ids) const
{
    SqliteStatement select(m_db, kSelectMailboxIdsByAlias);
    select.bind(1, alias);
    return readIds(select, ids);
}

HRESULT MessageStore::mailbox(int64_t id, StoreMailbox* mailbox) const
{
    SqliteStatement select(m_db, kSelectMailbox);
    select.bind(1, id);
    const int rc = select.step();
    if (rc == SQLITE_DONE)
        return KX_E_NOT_FOUND;
    if (rc == SQLITE_ROW) {
        *mailbox = StoreMailbox{id, boundedText(select, 0).value_or(std::string()), boundedText(select, 1),
                                boundedText(select, 2), static_cast<int>(select.integer(3))};
        return S_OK;
    }
    if (!tooLong(rc))
        return storeError(rc);
    // A text too long to be read whole: each one as far as the store reads texts.
    StoreMailbox read{id, {}, {}, {}, 1};
    std::optional<std::string> alias;
    HRESULT hr = readLongValue(m_db.get(), "Mailbox", "Alias", id, &alias);
    if (SUCCEEDED(hr))
        hr = readLongValue(m_db.get(), "Mailbox", "DirectoryID", id, &read.directoryId);
    if (SUCCEEDED(hr))
        hr = readLongValue(m_db.get(), "Mailbox", "DisplayName", id, &read.displayName);
    std::optional<std::string> type;
    if (SUCCEEDED(hr))
        hr = readLongValue(m_db.get(), "Mailbox", "SubscriberType", id, &type);
    if (FAILED(hr))
        return hr == kStoreHole ? KX_E_NOT_FOUND : hr;
    read.alias = alias.value_or(std::string());
    read.subscriberType = type ? std::atoi(type->c_str()) : 0;
    *mailbox = std::move(read);
    return S_OK;
}

HRESULT MessageStore::messageIds(int64_t mailboxId, std::vector<int64_t>* ids) const
{
    SqliteStatement select(m_db, kSelectMessageIds);
    select.bind(1, mailboxId);
    // One row with no message for a mailbox without messages; none for no mailbox.
    std::vector<int64_t> found;
    HRESULT hr = S_OK;
    bool mailbox = false;
    while ((hr = next(select)) == S_OK) {
        mailbox = true;
        if (!select.isNull(0))
            found.push_back(select.integer(0));
    }
    if (FAILED(hr))
        return hr;
    if (!mailbox)
        return KX_E_NOT_FOUND;
    *ids = std::move(found);
    return S_OK;
}

HRESULT MessageStore::message(int64_t id, StoreMessage* message) const
{
    SqliteStatement select(m_db, kSelectMessage);
    select.bind(1, id);
    const int rc = select.step();
    if (rc == SQLITE_DONE)
        return KX_E_NOT_FOUND;
    if (rc != SQLITE_ROW && !tooLong(rc))
        return storeError(rc);
    StoreMessage read;
    read.id = id;
    if (rc == SQLITE_ROW) {
        read.mailboxId = select.integer(0);
        if (!select.isNull(1))
            read.senderMailboxId = select.integer(1);
        read.subject = boundedText(select, 2);
    } else {
        // A subject too long to be read whole.
        SqliteStatement numbers(m_db, "SELECT MailboxID, SenderMailboxID FROM Message WHERE MessageID = ?");
        numbers.bind(1, id);
        const int step = numbers.step();
        if (step != SQLITE_ROW)
            return step == SQLITE_DONE ? KX_E_NOT_FOUND : storeError(step);
        read.mailboxId = numbers.integer(0);
        if (!numbers.isNull(1))
            read.senderMailboxId = numbers.integer(1);
        const HRESULT hr = readLongValue(m_db.get(), "Message", "Subject", id, &read.subject);
        if (FAILED(hr))
            return hr == kStoreHole ? KX_E_NOT_FOUND : hr;
    }
    *message = std::move(read);
    return S_OK;
}

HRESULT MessageStore::messageProperty(int64_t messageId, LONG propId, VARIANT* value) const
{
    VariantInit(value);
    SqliteStatement select(m_db, kSelectProperty);
    select.bind(1, messageId);
    select.bind(2, int64_t{propId});
    const int rc = select.step();
    if (rc == SQLITE_DONE)
        return kStoreHole;
    HeldProperty held{propId, {}};
    if (rc == SQLITE_ROW) {
        held.value = columnValue(select, 0);
    } else if (tooLong(rc)) {
        SqliteStatement row(m_db, kSelectPropertyRow);
        row.bind(1, messageId);
        row.bind(2, int64_t{propId});
        const int found = row.step();
        if (found != SQLITE_ROW)
            return found == SQLITE_DONE ? kStoreHole : storeError(found);
        const HRESULT hr = readPropertyRow(m_db.get(), row.integer(0), &held.value);
        if (FAILED(hr))
            return hr;
    } else {
        return storeError(rc);
    }
    return heldPropertyToVariant(held, value);
}

HRESULT MessageStore::messageProperties(int64_t messageId, std::vector<HeldProperty>* properties) const
{
    properties->clear();
    SqliteStatement select(m_db, kSelectProperties);
    select.bind(1, messageId);
    int rc = select.step();
    if (rc == SQLITE_DONE)
        return kStoreHole;
    std::vector<HeldProperty> read;
    // Only the first row of an id counts, as for messageProperty; an id that is no
    // integer names no property.
    const auto add = [&read](const SqliteStatement& row, std::optional<StoreValue> value) {
        if (row.type(0) != SQLITE_INTEGER)
            return;
        const int64_t id = row.integer(0);
        if (id < INT32_MIN || id > INT32_MAX)
            return;
        for (const HeldProperty& known : read)
            if (known.id == id)
                return;
        read.push_back({static_cast<LONG>(id), std::move(value)});
    };
    for (; rc == SQLITE_ROW; rc = select.step())
        add(select, columnValue(select, 1));
    if (tooLong(rc)) {
        // A value too long to be read whole: the message's rows again, one by one.
        read.clear();
        SqliteStatement rows(m_db, kSelectPropertyRows);
        rows.bind(1, messageId);
        while ((rc = rows.step()) == SQLITE_ROW) {
            std::optional<StoreValue> value;
            const HRESULT hr = readPropertyRow(m_db.get(), rows.integer(1), &value);
            if (FAILED(hr))
                return hr;
            add(rows, std::move(value));
        }
    }
    if (rc != SQLITE_DONE)
        return storeError(rc);
    *properties = std::move(read);
    return S_OK;
}

HRESULT MessageStore::audioParts(int64_t messageId, std::vector<StoreAudioPart>* parts) const
{
    std::vector<StoreAudioPart> found;
    SqliteStatement select(m_db, kSelectAudioParts);
    select.bind(1, messageId);
    int rc = SQLITE_OK;
    bool message = false;
    while ((rc = select.step()) == SQLITE_ROW) {
        message = true;
        if (select.isNull(0))
            continue; // the message has no parts
        StoreAudioPart part{select.text(0), select.integer(1) != 0};
        part.nameTooLong = part.file.size() > kMaxPartNameBytes;
        if (part.nameTooLong)
            part.file.resize(kMaxPartNameBytes);
        found.push_back(std::move(part));
    }
    if (tooLong(rc)) {
        // A part's name too long to be read whole: every name as far as the store reads it.
        found.clear();
        SqliteStatement rows(m_db, kSelectAudioPartRows);
        rows.bind(1, messageId);
        while ((rc = rows.step()) == SQLITE_ROW) {
            std::optional<std::string> file;
            bool longer = false;
            const HRESULT hr = readLongValue(m_db.get(), "AudioPart", "File", rows.integer(0), &file, &longer);
            if (FAILED(hr))
                return hr;
            StoreAudioPart part{file.value_or(std::string()), rows.integer(1) != 0};
            part.nameTooLong = longer || part.file.size() > kMaxPartNameBytes;
            if (part.file.size() > kMaxPartNameBytes)
                part.file.resize(kMaxPartNameBytes);
            found.push_back(std::move(part));
        }
        message = true;
    }
    if (rc != SQLITE_DONE)
        return storeError(rc);
    if (!message)
        return kStoreHole;
    *parts = std::move(found);
    return S_OK;
}

std::string MessageStore::audioPath(const StoreAudioPart& part) const
{
    const std::filesystem::path relative(part.file);
    if (part.file.empty() || part.nameTooLong || relative.is_absolute())
        return {};
    for (const auto& element : relative)
        if (element == "..")
            return {};
    return m_audioFolder + "/" + part.file;
}

HRESULT MessageStore::openAudioPart(const StoreAudioPart& part, int* fd, uint64_t* size) const
{
    *fd = -1;
    if (part.nameTooLong)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (m_audioFolderFd < 0)
        return m_audioFolderFailure;
    platform::FileInFolder file = platform::openFileBelow(m_audioFolderFd, part.file);
    switch (file.place) {
    case platform::FilePlace::Inside:
        *size = file.size;
        *fd = file.release();
        return S_OK;
    case platform::FilePlace::Missing:
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case platform::FilePlace::Link:
        return HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK);
    case platform::FilePlace::NotAFile:
        return HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE);
    case platform::FilePlace::ManyNames:
        return HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS);
    case platform::FilePlace::Outside:
    case platform::FilePlace::Unreadable:
        break;
    }
    return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

} // namespace olvane
