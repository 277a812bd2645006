#pragma once
// Writes the message store of a machine folder (the manifest "MessageStore/Manifest.db",
// read by platform/olvane/KxTeskStore.h): the demo machine builder and the tests make
// their stores with it. The stand-in data-object layer only reads a store.

#include "platform/db/sqlite/SqliteDatabase.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/olvane/KxTeskStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace demo {

// Writes a new manifest in one transaction: the constructor makes an empty one at path
// (replacing an earlier file), Commit makes it complete. Throws std::runtime_error naming
// the cause.
class MessageStoreWriter
{
public:
    explicit MessageStoreWriter(const std::string& path);
    ~MessageStoreWriter();
    MessageStoreWriter(const MessageStoreWriter&) = delete;
    MessageStoreWriter& operator=(const MessageStoreWriter&) = delete;

    // The mailbox's id (a new one when mailbox.id is 0).
    int64_t addMailbox(const olvane::StoreMailbox& mailbox);
    // The message's id. Parts are kept in the order given.
    int64_t addMessage(int64_t mailboxId, std::optional<int64_t> senderMailboxId,
                       const std::optional<std::string>& subject, const std::vector<olvane::StoreProperty>& properties,
                       const std::vector<olvane::StoreAudioPart>& parts);
    void commit();

private:
    void run(const char* sql);
    platform::SqliteDatabase m_db;
    // Open until commit; rolled back when the writer goes without it.
    std::optional<platform::SqliteTransaction> m_transaction;
};

} // namespace demo
