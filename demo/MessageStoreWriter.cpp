/*
 * Builds a new SQLite store of mailboxes, messages, properties and audio parts inside one
 * transaction, which the constructor begins and commit ends. A caller adds a mailbox and hands the
 * returned id to addMessage, which keys the property and audio rows by the id of the message row
 * it has just inserted. A failed insert ends in an exception with SQLite's own message; rows
 * written before it stay in the open transaction, so the writer should then be dropped, not
 * committed.
 */
#include "demo/MessageStoreWriter.h"

#include "platform/db/sqlite/SqliteStatement.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <variant>

namespace demo {
namespace {

using olvane::StoreAudioPart;
using olvane::StoreMailbox;
using olvane::StoreProperty;
using platform::SqliteStatement;

// The manifest's tables, as the store's reads expect them.
constexpr const char* kSchema = R"sql(
CREATE TABLE Mailbox (
    MailboxID INTEGER PRIMARY KEY,
    Alias TEXT NOT NULL COLLATE NOCASE,
    DirectoryID TEXT COLLATE NOCASE,
    DisplayName TEXT,
    SubscriberType INTEGER NOT NULL
);
CREATE INDEX MailboxByAlias ON Mailbox (Alias);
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

// Reads the connection's latest error, so call it before anything else runs on db.
[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    throw std::runtime_error("message store: " + what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "no database"));
}

} // namespace

MessageStoreWriter::MessageStoreWriter(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // The schema uses plain CREATE TABLE, which fails on tables that exist, so an old file has to
    // go first. A missing file is no error here.
    std::filesystem::remove(path, ignored);
    const int rc = m_db.open(path, {platform::SqliteOpenMode::Create, platform::SqliteThreading::Default, 0, false,
                                    "PRAGMA journal_mode=DELETE"});
    if (rc != SQLITE_OK)
        throw std::runtime_error("message store: cannot create " + path + ": " + sqlite3_errstr(rc));
    m_transaction.emplace(m_db.get(), platform::SqliteTransaction::Lock::Deferred);
    if (m_transaction->began() != SQLITE_OK)
        fail(m_db.get(), "BEGIN");
    // Runs inside the transaction because SQLite rolls back CREATE TABLE too: an uncommitted store
    // keeps no tables.
    run(kSchema);
}

// Members are destroyed in reverse order of declaration, so m_transaction ends while m_db is still
// open; swapping the two fields would break that.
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
    // SQLite picks the id when an INTEGER PRIMARY KEY gets NULL: after ids 1 and 7 the next is 8.
    // A nonzero id already in use fails the insert.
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
    // Taken before the loops, because each insert there replaces the connection's last rowid.
    const int64_t id = sqlite3_last_insert_rowid(m_db.get());
    // Two properties with the same id break the primary key (MessageID, PropID), so the second one
    // throws.
    for (const StoreProperty& property : properties) {
        SqliteStatement insert(m_db, "INSERT INTO Property (MessageID, PropID, Value) VALUES (?, ?, ?)");
        insert.bind(1, id);
        insert.bind(2, int64_t{property.id});
        // Binds the value as the type the variant holds; the Value column declares no type, so
        // SQLite stores it unconverted.
        std::visit([&](const auto& v) { insert.bind(3, v); }, property.value);
        if (!insert.run())
            fail(m_db.get(), "insert property");
    }
    // Three parts get positions 0, 1 and 2, which keeps their order and makes each key unique
    // within the message.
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

} // namespace demo
