#include "platform/olvane/KxTeskStore.h"

#include "platform/com/Stream.h"
#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/files/MachineFolder.h"
#include "platform/olvane/KxTesk.h"
#include "platform/text/Cp1252.h"

#include <filesystem>
#include <stdexcept>

namespace olvane {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE Mailbox (
    MailboxID INTEGER PRIMARY KEY,
    Alias TEXT NOT NULL COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE,
    DisplayName TEXT,
    SubscriberType INTEGER NOT NULL
);
CREATE TABLE Message (
    MessageID INTEGER PRIMARY KEY,
    MailboxID INTEGER NOT NULL REFERENCES Mailbox,
    SenderMailboxID INTEGER REFERENCES Mailbox,
    Subject TEXT
);
CREATE INDEX MessageByMailbox ON Message (MailboxID, MessageID);
CREATE TABLE Property (
    MessageID INTEGER NOT NULL REFERENCES Message,
    PropID INTEGER NOT NULL,
    Value,
    PRIMARY KEY (MessageID, PropID)
);
CREATE TABLE AudioPart (
    MessageID INTEGER NOT NULL REFERENCES Message,
    Position INTEGER NOT NULL,
    File TEXT NOT NULL,
    Encrypted INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (MessageID, Position)
);
)sql";

// The reads of the store. Open prepares each of them once: SQLite reads nothing of a file
// when it opens it, so this is where a file that is no manifest, is damaged where its
// schema lies, or lacks a table or column of the reads is found.
constexpr const char* kSelectMailboxIds = "SELECT MailboxID FROM Mailbox ORDER BY MailboxID";
constexpr const char* kSelectMailbox =
    "SELECT Alias, DirectoryID, DisplayName, SubscriberType FROM Mailbox WHERE MailboxID = ?";
constexpr const char* kSelectMessageIds = "SELECT MessageID FROM Message WHERE MailboxID = ? ORDER BY MessageID";
constexpr const char* kSelectMessage = "SELECT MailboxID, SenderMailboxID, Subject FROM Message WHERE MessageID = ?";
constexpr const char* kSelectProperty = "SELECT Value FROM Property WHERE MessageID = ? AND PropID = ?";
constexpr const char* kSelectProperties = "SELECT PropID, Value FROM Property WHERE MessageID = ?";
constexpr const char* kSelectAudioParts = "SELECT File, Encrypted FROM AudioPart WHERE MessageID = ? ORDER BY Position";
constexpr const char* kReads[] = {kSelectMailboxIds, kSelectMailbox,    kSelectMessageIds, kSelectMessage,
                                  kSelectProperty,   kSelectProperties, kSelectAudioParts};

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
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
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

// The value in the column as the store keeps it: an integer, a real or a text.
StoreValue columnStoreValue(const SqliteStatement& select, int column)
{
    switch (select.type(column)) {
    case SQLITE_INTEGER:
        return select.integer(column);
    case SQLITE_FLOAT:
        return select.real(column);
    default:
        return select.text(column);
    }
}

[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    throw std::runtime_error("message store: " + what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no database"));
}

} // namespace

bool storeValueToVariant(const StoreValue& value, VARTYPE type, VARIANT* out)
{
    VariantInit(out);
    const int64_t* number = std::get_if<int64_t>(&value);
    switch (type) {
    case VT_I2:
        if (number == nullptr)
            return false;
        out->vt = VT_I2;
        out->iVal = static_cast<SHORT>(*number);
        return true;
    case VT_I4:
        if (number == nullptr)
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

MessageStoreWriter::MessageStoreWriter(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::filesystem::remove(path, ignored);
    const int rc = m_db.open(path, {platform::SqliteOpenMode::Create, platform::SqliteThreading::Default, 0, false,
                                    "PRAGMA journal_mode=DELETE"});
    if (rc != SQLITE_OK)
        throw std::runtime_error("message store: cannot create " + path + ": " + sqlite3_errstr(rc));
    m_transaction.emplace(m_db.get(), platform::SqliteTransaction::Lock::Deferred);
    if (m_transaction->began() != SQLITE_OK)
        fail(m_db.get(), "BEGIN");
    run(kSchema);
}

MessageStoreWriter::~MessageStoreWriter() = default;

void MessageStoreWriter::run(const char* sql)
{
    if (m_db.exec(sql) != SQLITE_OK)
        fail(m_db.get(), sql);
}

int64_t MessageStoreWriter::addMailbox(const StoreMailbox& mailbox)
{
    SqliteStatement insert(m_db, "INSERT INTO Mailbox (MailboxID, Alias, DirectoryID, DisplayName, SubscriberType) "
                                 "VALUES (?, ?, ?, ?, ?)");
    if (!insert.ok())
        fail(m_db.get(), "prepare Mailbox");
    insert.bind(1, mailbox.id != 0 ? std::optional<int64_t>(mailbox.id) : std::nullopt);
    insert.bind(2, mailbox.alias);
    insert.bind(3, mailbox.directoryId);
    insert.bind(4, mailbox.displayName);
    insert.bind(5, int64_t{mailbox.subscriberType});
    if (!insert.run())
        fail(m_db.get(), "insert mailbox " + mailbox.alias);
    return sqlite3_last_insert_rowid(m_db.get());
}

int64_t MessageStoreWriter::addMessage(int64_t mailboxId, std::optional<int64_t> senderMailboxId,
                                       const std::optional<std::string>& subject,
                                       const std::vector<StoreProperty>& properties,
                                       const std::vector<StoreAudioPart>& parts)
{
    SqliteStatement message(m_db, "INSERT INTO Message (MailboxID, SenderMailboxID, Subject) VALUES (?, ?, ?)");
    message.bind(1, mailboxId);
    message.bind(2, senderMailboxId);
    message.bind(3, subject);
    if (!message.run())
        fail(m_db.get(), "insert message");
    const int64_t id = sqlite3_last_insert_rowid(m_db.get());
    for (const StoreProperty& property : properties) {
        SqliteStatement insert(m_db, "INSERT INTO Property (MessageID, PropID, Value) VALUES (?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, int64_t{property.id});
        std::visit([&](const auto& v) { insert.bind(3, v); }, property.value);
        if (!insert.run())
            fail(m_db.get(), "insert property");
    }
    int64_t position = 0;
    for (const StoreAudioPart& part : parts) {
        SqliteStatement insert(m_db,
                               "INSERT INTO AudioPart (MessageID, Position, File, Encrypted) VALUES (?, ?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, position++);
        insert.bind(3, part.file);
        insert.bind(4, int64_t{part.encrypted ? 1 : 0});
        if (!insert.run())
            fail(m_db.get(), "insert audio part " + part.file);
    }
    return id;
}

void MessageStoreWriter::commit()
{
    if (m_transaction->commit() != SQLITE_OK)
        fail(m_db.get(), "COMMIT");
}

MessageStore::MessageStore(platform::SqliteDatabase db, std::string audioFolder)
    : m_db(std::move(db)), m_audioFolder(std::move(audioFolder))
{
}

MessageStore::~MessageStore() = default;

std::shared_ptr<MessageStore> MessageStore::open(HRESULT* hr)
{
    const std::string path = platform::machinePath(kMessageStoreManifest);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    platform::SqliteDatabase db;
    const int rc = db.open(path, {platform::SqliteOpenMode::ReadOnly, platform::SqliteThreading::FullMutex});
    if (rc != SQLITE_OK) {
        *hr = storeError(rc);
        return nullptr;
    }
    for (const char* sql : kReads) {
        const HRESULT prepared = prepareResult(SqliteStatement(db, sql));
        if (FAILED(prepared)) {
            *hr = prepared;
            return nullptr;
        }
    }
    *hr = S_OK;
    return std::shared_ptr<MessageStore>(
        new MessageStore(std::move(db), platform::machinePath(kMessageStoreAudioFolder)));
}

HRESULT MessageStore::mailboxIds(std::vector<int64_t>* ids) const
{
    SqliteStatement select(m_db, kSelectMailboxIds);
    return readIds(select, ids);
}

HRESULT MessageStore::mailbox(int64_t id, StoreMailbox* mailbox) const
{
    SqliteStatement select(m_db, kSelectMailbox);
    select.bind(1, id);
    const HRESULT hr = next(select);
    if (hr != S_OK)
        return FAILED(hr) ? hr : KX_E_NOT_FOUND;
    *mailbox = StoreMailbox{id, select.text(0), select.optionalText(1), select.optionalText(2),
                            static_cast<int>(select.integer(3))};
    return S_OK;
}

HRESULT MessageStore::messageIds(int64_t mailboxId, std::vector<int64_t>* ids) const
{
    SqliteStatement select(m_db, kSelectMessageIds);
    select.bind(1, mailboxId);
    return readIds(select, ids);
}

HRESULT MessageStore::message(int64_t id, StoreMessage* message) const
{
    SqliteStatement select(m_db, kSelectMessage);
    select.bind(1, id);
    const HRESULT hr = next(select);
    if (hr != S_OK)
        return FAILED(hr) ? hr : KX_E_NOT_FOUND;
    StoreMessage read;
    read.id = id;
    read.mailboxId = select.integer(0);
    if (!select.isNull(1))
        read.senderMailboxId = select.integer(1);
    read.subject = select.optionalText(2);
    *message = std::move(read);
    return S_OK;
}

HRESULT MessageStore::messageProperty(int64_t messageId, LONG propId, VARIANT* value) const
{
    VariantInit(value);
    SqliteStatement select(m_db, kSelectProperty);
    select.bind(1, messageId);
    select.bind(2, int64_t{propId});
    const HRESULT hr = next(select);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK || select.isNull(0))
        return KX_E_NOT_FOUND;
    return storeValueToVariant(columnStoreValue(select, 0), KxPropType(propId), value) ? S_OK : KX_E_NOT_FOUND;
}

HRESULT MessageStore::messageProperties(int64_t messageId, std::vector<StoreProperty>* properties) const
{
    std::vector<StoreProperty> found;
    SqliteStatement select(m_db, kSelectProperties);
    select.bind(1, messageId);
    HRESULT hr = S_OK;
    while ((hr = next(select)) == S_OK) {
        // A property without a value is one the message does not have.
        if (!select.isNull(1))
            found.push_back({static_cast<LONG>(select.integer(0)), columnStoreValue(select, 1)});
    }
    if (FAILED(hr))
        return hr;
    *properties = std::move(found);
    return S_OK;
}

HRESULT MessageStore::audioParts(int64_t messageId, std::vector<StoreAudioPart>* parts) const
{
    std::vector<StoreAudioPart> found;
    SqliteStatement select(m_db, kSelectAudioParts);
    select.bind(1, messageId);
    HRESULT hr = S_OK;
    while ((hr = next(select)) == S_OK)
        found.push_back({select.text(0), select.integer(1) != 0});
    if (FAILED(hr))
        return hr;
    *parts = std::move(found);
    return S_OK;
}

std::string MessageStore::audioPath(const StoreAudioPart& part) const
{
    const std::filesystem::path relative(part.file);
    if (part.file.empty() || relative.is_absolute())
        return {};
    for (const auto& element : relative)
        if (element == "..")
            return {};
    return m_audioFolder + "/" + part.file;
}

} // namespace olvane
