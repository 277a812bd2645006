#pragma once
// The message store of the machine folder, as the stand-in data-object layer reads it
// (the demo builder and tests write it with demo/MessageStoreWriter.h): the manifest
// "MessageStore/Manifest.db" (an SQLite file of mailboxes, messages, their properties and
// their audio parts) and the audio files of the parts in "MessageStore/Audio".
//
// A message's properties are kept by their KXP_ id, so the id's VARTYPE says how the
// value is handed out: VT_I2, VT_I4 and VT_BOOL from integers, VT_DATE from an OLE date
// (a real), VT_BSTR from text; a value of another kind is handed out as it is held. An
// audio part names its file relative to the audio folder; a name that would lead outside
// it is treated as a missing file. A part may be marked encrypted: its file then holds
// the audio as the server stored it encrypted, and the store hands out those bytes as
// they are.
//
// The manifest and the audio folder are outside input, read as a server's live store:
//   - the log-on checks the manifest's integrity whole, so a damaged page is a failed
//     log-on, not rows that read as empty;
//   - a read waits for a lock the server holds, up to platform::kSqliteBusyTimeoutMs (5 s),
//     and then fails with HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
//   - a message or mailbox the store listed and then does not hold is an error
//     (ERROR_BADDB), never "not found";
//   - a text is read as far as kMaxStoreTextChars + 1 characters (KxTesk.h) and no
//     further, so no text can take the reader's memory; a part's file name longer than
//     kMaxPartNameBytes is refused, never cut;
//   - the audio folder is opened once, at log-on, without following a link, and every
//     part relative to it (openFileBelow, platform/files/FileInFolder.h): no link at any
//     step, a regular file only, and one with a single name, so that no file from
//     outside the store, linked in or swapped in during the run, passes as a part.

#include "platform/db/sqlite/SqliteDatabase.h"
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

// A property of a message as read from the store: no value where the store holds NULL.
struct HeldProperty
{
    LONG id = 0; // a KXP_ id
    std::optional<StoreValue> value;
};

// The longest file name of an audio part the store opens.
inline constexpr size_t kMaxPartNameBytes = 4096;

struct StoreAudioPart
{
    std::string file; // relative to the audio folder; its first kMaxPartNameBytes bytes when it is longer
    bool encrypted = false;
    bool nameTooLong = false; // the manifest names it with more than kMaxPartNameBytes bytes
};

struct StoreMessage
{
    int64_t id = 0;
    int64_t mailboxId = 0;
    std::optional<int64_t> senderMailboxId; // a mailbox of the store, or none (outside caller)
    std::optional<std::string> subject;
};

// The manifest opened read-only. A store that cannot be read is never taken for an empty
// one: every read answers an HRESULT, KX_E_NOT_FOUND only for a mailbox, message or
// property the store does not hold, and for a manifest that cannot be read one of
//   HRESULT_FROM_WIN32(ERROR_BADDB)  the file is no manifest, or is damaged: not a
//                                    database, cut short, a page or a table or column
//                                    missing, a row that its index lists missing;
//   HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)
//                                    another program held the file locked for longer
//                                    than the wait;
//   E_ACCESSDENIED                   the file may not be opened (permissions);
//   STG_E_READFAULT                  reading the file failed (an I/O error);
//   E_OUTOFMEMORY.
// A message's or mailbox's own read (message, mailbox, its properties and parts) answers
// KX_E_NOT_FOUND for an id the store does not hold; the objects over them, made from the
// store's own lists, answer ERROR_BADDB instead (kStoreHole, KxTesk.h). Out values are
// set only on S_OK.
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
    // The mailboxes whose alias is the given one, ASCII letters compared without case.
    HRESULT mailboxIdsByAlias(const std::string& alias, std::vector<int64_t>* ids) const;
    // KX_E_NOT_FOUND when the store has no mailbox of that id.
    HRESULT mailbox(int64_t id, StoreMailbox* mailbox) const;
    // KX_E_NOT_FOUND when the store has no mailbox of that id.
    HRESULT messageIds(int64_t mailboxId, std::vector<int64_t>* ids) const;
    // KX_E_NOT_FOUND when the store has no message of that id.
    HRESULT message(int64_t id, StoreMessage* message) const;
    // The value of the property as a VARIANT of the id's type (of the kind the store
    // holds it as, when it does not fit the type); KX_E_NOT_FOUND when the message has
    // none, kStoreHole when the store does not hold the message.
    HRESULT messageProperty(int64_t messageId, LONG propId, VARIANT* value) const;
    // Every property of the message in one read, each id once (its first row, as
    // messageProperty reads it); kStoreHole when the store does not hold the message.
    HRESULT messageProperties(int64_t messageId, std::vector<HeldProperty>* properties) const;
    // kStoreHole when the store does not hold the message.
    HRESULT audioParts(int64_t messageId, std::vector<StoreAudioPart>* parts) const;
    // The absolute path of a part's file; empty for a name that leads outside the folder.
    std::string audioPath(const StoreAudioPart& part) const;
    // Opens a part's file for reading below the audio folder opened at log-on, by the
    // rule above; on S_OK *fd is open (the caller closes it) and *size is the file's size
    // at open. Otherwise HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND (missing, or no audio
    // folder), ERROR_STOPPED_ON_SYMLINK (a link, or an audio folder that is one),
    // ERROR_BAD_FILE_TYPE (a FIFO, device or directory), ERROR_TOO_MANY_LINKS (a file with
    // more than one name), ERROR_FILENAME_EXCED_RANGE (a name too long) or
    // ERROR_ACCESS_DENIED (a name leading outside the folder, or not readable).
    HRESULT openAudioPart(const StoreAudioPart& part, int* fd, uint64_t* size) const;

private:
    MessageStore(platform::SqliteDatabase db, std::string audioFolder, int audioFolderFd, HRESULT audioFolderFailure);
    platform::SqliteDatabase m_db;
    std::string m_audioFolder;
    int m_audioFolderFd;          // -1 when the audio folder could not be opened
    HRESULT m_audioFolderFailure; // why, then
};

// A value as a VARIANT of the given type (VT_I2, VT_I4, VT_BOOL, VT_DATE, VT_BSTR);
// false when the value does not fit the type (a number beyond its range too).
bool storeValueToVariant(const StoreValue& value, VARTYPE type, VARIANT* out);

// A property read as messageProperty answers it: KX_E_NOT_FOUND for NULL, a VARIANT of the
// id's type, or of the kind the store holds the value as when it does not fit the type.
HRESULT heldPropertyToVariant(const HeldProperty& property, VARIANT* out);

} // namespace olvane
