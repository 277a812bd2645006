#pragma once
// The message store of the machine folder, as the stand-in data-object layer reads it
// and the demo builder and tests write it: the manifest "MessageStore/Manifest.db" (an
// SQLite file of mailboxes, messages, their properties and their audio parts) and the
// audio files of the parts in "MessageStore/Audio".
//
// A message's properties are kept by their KXP_ id, so the id's VARTYPE says how the
// value is handed out: VT_I2, VT_I4 and VT_BOOL from integers, VT_DATE from an OLE date
// (a real), VT_BSTR from text. An audio part names its file relative to the audio
// folder; a name that would lead outside it is treated as a missing file. A part may be
// marked encrypted: its file then holds the audio as the server stored it encrypted, and
// the store hands out those bytes as they are.

#include "platform/db/sqlite/SqliteDatabase.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/ole/Variant.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace olvane {

inline constexpr const char* kMessageStoreManifest = "MessageStore/Manifest.db";
inline constexpr const char* kMessageStoreAudioFolder = "MessageStore/Audio";

struct StoreMailbox
{
    int64_t id = 0;
    std::string alias;
    std::optional<std::string> directoryId;
    std::optional<std::string> displayName;
    int subscriberType = 1;
};

using StoreValue = std::variant<int64_t, double, std::string>;

struct StoreProperty
{
    LONG id = 0; // a KXP_ id
    StoreValue value;
};

struct StoreAudioPart
{
    std::string file; // relative to the audio folder
    bool encrypted = false;
};

struct StoreMessage
{
    int64_t id = 0;
    int64_t mailboxId = 0;
    std::optional<int64_t> senderMailboxId; // a mailbox of the store, or none (outside caller)
    std::optional<std::string> subject;
};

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
    int64_t addMailbox(const StoreMailbox& mailbox);
    // The message's id. Parts are kept in the order given.
    int64_t addMessage(int64_t mailboxId, std::optional<int64_t> senderMailboxId,
                       const std::optional<std::string>& subject, const std::vector<StoreProperty>& properties,
                       const std::vector<StoreAudioPart>& parts);
    void commit();

private:
    void run(const char* sql);
    platform::SqliteDatabase m_db;
    // Open until commit; rolled back when the writer goes without it.
    std::optional<platform::SqliteTransaction> m_transaction;
};

// The manifest opened read-only. A store that cannot be read is never taken for an empty
// one: every read answers an HRESULT, KX_E_NOT_FOUND only for a mailbox, message or
// property the store does not hold, and for a manifest that cannot be read one of
//   HRESULT_FROM_WIN32(ERROR_BADDB)  the file is no manifest, or is damaged: not a
//                                    database, cut short, a page or a table or column
//                                    missing;
//   E_ACCESSDENIED                   the file may not be opened (permissions, a lock);
//   STG_E_READFAULT                  reading the file failed (an I/O error);
//   E_OUTOFMEMORY.
// Out values are set only on S_OK.
class MessageStore
{
public:
    // The store of the current machine folder; null and *hr set when its manifest cannot
    // be opened: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none, one of the
    // codes above when its schema cannot be read or lacks a table or column the reads use.
    static std::shared_ptr<MessageStore> open(HRESULT* hr);
    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    HRESULT mailboxIds(std::vector<int64_t>* ids) const;
    // KX_E_NOT_FOUND when the store has no mailbox of that id.
    HRESULT mailbox(int64_t id, StoreMailbox* mailbox) const;
    HRESULT messageIds(int64_t mailboxId, std::vector<int64_t>* ids) const;
    // KX_E_NOT_FOUND when the store has no message of that id.
    HRESULT message(int64_t id, StoreMessage* message) const;
    // The value of the property as a VARIANT of the id's type; KX_E_NOT_FOUND when the
    // message has none (or one that does not fit the type).
    HRESULT messageProperty(int64_t messageId, LONG propId, VARIANT* value) const;
    // Every property the message has a value for, in one read (none for a message the
    // store does not hold).
    HRESULT messageProperties(int64_t messageId, std::vector<StoreProperty>* properties) const;
    HRESULT audioParts(int64_t messageId, std::vector<StoreAudioPart>* parts) const;
    // The absolute path of a part's file; empty for a name that leads outside the folder.
    std::string audioPath(const StoreAudioPart& part) const;

private:
    explicit MessageStore(platform::SqliteDatabase db, std::string audioFolder);
    platform::SqliteDatabase m_db;
    std::string m_audioFolder;
};

// A value as a VARIANT of the given type (VT_I2, VT_I4, VT_BOOL, VT_DATE, VT_BSTR);
// false when the value does not fit the type.
bool storeValueToVariant(const StoreValue& value, VARTYPE type, VARIANT* out);

} // namespace olvane
