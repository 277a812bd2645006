#pragma once
// The server's data-object layer (Tesk) as the suite sees it: its COM interfaces in
// vtable order, its enumerations and the property ids the suite uses. The export
// program, MailboxExtract, TeskBridge and StreamAid call these interfaces; the stand-in
// in KxTeskManager.so answers them from the message store of the machine folder
// (KxTeskStore.h).
//
// Every member returns an HRESULT. Slots the suite never calls are kept as Reserved...
// members, so that each named member sits at the slot the callers use; they answer
// E_NOTIMPL. Iterations answer S_OK with an item and S_FALSE (with a null item) at their
// end. A property an object lacks fails Get with KX_E_NOT_FOUND and comes back from
// GetMany as a VT_ERROR value holding KX_E_NOT_FOUND. A message store that cannot be
// read fails the member (an iteration's Next, a count, a Get, GetMany as a whole) with
// the store's error (KxTeskStore.h), never with KX_E_NOT_FOUND or an empty answer. A
// property the store holds as a value of another type than its id's comes back as the
// store holds it (VT_I4, VT_R8 or VT_BSTR), so that a reader can name what is wrong.

#include "platform/ole/Bstr.h"
#include "platform/ole/Unknown.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/ReservedSlot.h"
#include <cstddef>

// The store's code for an item or property that is not there.
constexpr HRESULT KX_E_NOT_FOUND = static_cast<HRESULT>(0x8004010F);

// What a message or mailbox of the store's own lists answers when the store does not
// hold it (any more): a damaged store, or one changed under the reader, never an item
// that is not there.
inline constexpr HRESULT kStoreHole = HRESULT_FROM_WIN32(ERROR_BADDB);

// Why a read of the message store failed, in words for a line, for the store's own
// failures (damage, a lock held too long, an I/O error); null for any other HRESULT.
inline const char* storeFailureReason(HRESULT hr)
{
    switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_BADDB):
        return "the message store's manifest is damaged, or does not hold what it listed";
    case HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION):
        return "the message store's manifest stayed locked by another program for longer than 5 seconds";
    case static_cast<HRESULT>(0x8003001E): // STG_E_READFAULT
        return "the message store's manifest could not be read";
    default:
        return nullptr;
    }
}

// The most characters of a text of the message store (a subject, a message id, an
// address, a name) that the suite's programs keep: 64 K. A longer text is cut to it with
// a warning that names its message. The stand-in hands out at most one character more
// of any text, so that a reader can tell that it cut, and none takes more memory.
inline constexpr size_t kMaxStoreTextChars = size_t{64} * 1024;

enum KxObjectAccessType : LONG {
    KXOBJECTACCESSTYPE_NEW = 0,
    KXOBJECTACCESSTYPE_READONLY = 1,
    KXOBJECTACCESSTYPE_READWRITE = 2,
};

// The object types the stand-in's objects report.
enum KxTeskObjectType : LONG {
    KXTESKOBJECTTYPE_UNKNOWN = 0,
    KXTESKOBJECTTYPE_MANAGER = 1,
    KXTESKOBJECTTYPE_SESSION = 2,
    KXTESKOBJECTTYPE_DIRECTORY = 3,
    KXTESKOBJECTTYPE_MAILUSERS = 4,
    KXTESKOBJECTTYPE_ITERATOR = 5,
    KXTESKOBJECTTYPE_MAILUSER = 6,
    KXTESKOBJECTTYPE_INBOX = 7,
    KXTESKOBJECTTYPE_MESSAGE = 8,
    KXTESKOBJECTTYPE_AUDIOLIST = 9,
    KXTESKOBJECTTYPE_ATTACHMENTS = 10,
    KXTESKOBJECTTYPE_ATTACHMENT = 56,
};

// A property id: the property's number shifted left by 16, or-ed with its VARTYPE.
enum KxPropId : LONG {
    KXP_EMPTY = 0,
    KXP_NULL = 1,
    KXP_PRIORITY = 0x00170003,
    KXP_SENSITIVITY = 0x00360003,
    KXP_ARRIVAL_TIME = 0x0E060007,
    KXP_MESSAGE_ID = 0x10350008,
    KXP_ATTACH_DATA_BIN = 0x37012011,
    KXP_ATTACH_STREAM = 0x37012011,
    KXP_ALIAS = 0x3A000008,
    KXP_MESSAGE_TYPE = 0x60000003,
    KXP_READ = 0x6004000B,
    KXP_HAS_UNKNOWN_SENDER = 0x600B000B,
    KXP_DIRECTORY_ID = 0x61030008,
    KXP_SUBSCRIBER_TYPE = 0x61810002,
    KXP_SEARCH_FOLDER = 0x64500003,
    KXP_CALLER_ANI = 0x72050008,
    KXP_MEDIA_TYPE = 0x72090003,
    KXP_SENDER_ADDRESS_TYPE = 0x7C0A0003,
    KXP_SENDER_EMAIL_ADDRESS = 0x7C0B0008,
};

// The VARTYPE a property id carries.
constexpr VARTYPE KxPropType(LONG id)
{
    return static_cast<VARTYPE>(id & 0xFFFF);
}

// Values of KXP_SEARCH_FOLDER that a message iterator filters on.
constexpr LONG KX_SEARCH_FOLDER_NewVoiceFilter = 6;
constexpr LONG KX_SEARCH_FOLDER_SavedVoiceFilter = 13;
// KXP_MEDIA_TYPE and KXP_MESSAGE_TYPE of a voice mail.
constexpr LONG KX_MEDIA_TYPE_VOICE = 2;
constexpr LONG KX_MESSAGE_TYPE_VOICE_MAIL = 3;
// The comparison SimpleFilter knows: equal.
constexpr LONG KX_FILTER_EQUAL = 1;

inline constexpr CLSID CLSID_KxTeskManager{
    0x0BBFE6F6, 0x0770, 0x11D1, {0x96, 0x9F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0x46}};
inline constexpr IID IID_IKxTeskManager{0x0BBFE6F4, 0x0770, 0x11D1, {0x96, 0x9F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0x46}};
inline constexpr IID IID_IKxTeskObject{0xE0227B6C, 0x3E8B, 0x11D1, {0xB4, 0x5C, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0x46}};
inline constexpr IID IID_IKxTeskPropertyManager{
    0xDD3BEE2C, 0xFECD, 0x11D0, {0x96, 0x82, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0x46}};
inline constexpr IID IID_IKxTeskQmComponent{
    0x82A85937, 0x045A, 0x11D1, {0x91, 0x94, 0x00, 0xC0, 0x4F, 0xB6, 0x30, 0x9A}};
// The identities below are the suite's own.
inline constexpr IID IID_IKxTeskSession{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x01}};
inline constexpr IID IID_IKxTeskDirectory{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x02}};
inline constexpr IID IID_IKxTeskMailUsers{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x03}};
inline constexpr IID IID_IKxTeskIterator{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x04}};
inline constexpr IID IID_IKxTeskMailUser{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x05}};
inline constexpr IID IID_IKxTeskInbox{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x06}};
inline constexpr IID IID_IKxTeskMessage{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x07}};
inline constexpr IID IID_IKxTeskAttachments{
    0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x08}};
inline constexpr IID IID_IKxTeskAudioList{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x09}};
inline constexpr IID IID_IKxTeskAudioListEntry{
    0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x0A}};
inline constexpr GUID LIBID_KxTeskLib{0x7D1C4E20, 0x8A3B, 0x4F6C, {0x9E, 0x15, 0x2B, 0x4A, 0x6C, 0x8D, 0x10, 0x0B}};

inline constexpr const char* kKxTeskManagerProgId = "KxTeskManager.KxTeskManager.1";

// Slot 7.
class IKxTeskObject : public IDispatch
{
public:
    virtual HRESULT get_Type(KxTeskObjectType* pVal) = 0; // 7

protected:
    ~IKxTeskObject() = default;
};

// Slots 8 to 21.
class IKxTeskPropertyManager : public IKxTeskObject
{
public:
    virtual HRESULT Get(KxPropId id, VARIANT* pVal) = 0; // 8
    virtual HRESULT Set(KxPropId id, VARIANT* pVal) = 0; // 9
    // ids: VT_ARRAY|VT_VARIANT of VT_I4 ids (by reference too); values: the same shape.
    virtual HRESULT GetMany(VARIANT* ids, VARIANT* values) = 0;               // 10
    virtual HRESULT SetMany(VARIANT* ids, VARIANT* values) = 0;               // 11
    virtual HRESULT Commit(VARIANT* problemIds, VARIANT* problemResults) = 0; // 12
    // *pVal: VT_UNKNOWN of an object answering IStream. NEW: a new, empty stream whose data
    // the property keeps on Commit; READONLY: the property's data from its start.
    virtual HRESULT GetStream(KxObjectAccessType access, KxPropId id, VARIANT* pVal) = 0;          // 13
    virtual HRESULT DeleteProperties(VARIANT* ids, VARIANT* results) = 0;                          // 14
    virtual HRESULT Copy(VARIANT* ids, IKxTeskPropertyManager* destination, VARIANT* results) = 0; // 15
    virtual HRESULT GetAllIDs(LONG* count, VARIANT* ids) = 0;                                      // 16
    virtual HRESULT GetIDs(VARIANT* names, VARIANT* ids) = 0;                                      // 17
    virtual HRESULT GetNames(VARIANT* ids, VARIANT* names) = 0;                                    // 18
    virtual HRESULT EmptyCache() = 0;                                                              // 19
    virtual HRESULT DumpCache() = 0;                                                               // 20
    virtual HRESULT DumpCacheToString(BSTR* pText) = 0;                                            // 21

protected:
    ~IKxTeskPropertyManager() = default;
};

class IKxTeskDirectory;
class IKxTeskMailUser;
class IKxTeskMailUsers;
class IKxTeskIterator;
class IKxTeskInbox;
class IKxTeskMessage;
class IKxTeskAttachments;
class IKxTeskAudioList;
class IKxTeskAudioListEntry;
class IKxTeskSession;

class IKxTeskManager : public IKxTeskObject
{
public:
    virtual HRESULT CreateTeskSession(IKxTeskSession** ppSession) = 0; // 8
    KX_RESERVED_SLOT(9)
    KX_RESERVED_SLOT(10)
    KX_RESERVED_SLOT(11)
    KX_RESERVED_SLOT(12)
    KX_RESERVED_SLOT(13)
    KX_RESERVED_SLOT(14)
    // Prepares the manager for an Exchange back end; pObject may be null.
    virtual HRESULT Initialize(IUnknown* pObject) = 0; // 15

protected:
    ~IKxTeskManager() = default;
};

// The manager's component face, through which MailboxExtract starts it.
class IKxTeskQmComponent : public IUnknown
{
public:
    virtual HRESULT Initialize(LONG lFlags) = 0; // 3

protected:
    ~IKxTeskQmComponent() = default;
};

class IKxTeskSession : public IKxTeskObject
{
public:
    virtual HRESULT get_Directory(IKxTeskDirectory** ppDirectory) = 0; // 8
    KX_RESERVED_SLOT(9)
    // The mail user the session runs as; null when the store has none.
    virtual HRESULT get_CurrentUser(IKxTeskMailUser** ppMailUser) = 0; // 10
    KX_RESERVED_SLOT(11)
    KX_RESERVED_SLOT(12)
    KX_RESERVED_SLOT(13)
    virtual HRESULT Logon() = 0; // 14
    KX_RESERVED_SLOT(15)
    KX_RESERVED_SLOT(16)
    KX_RESERVED_SLOT(17)
    KX_RESERVED_SLOT(18)
    virtual HRESULT GetDirectory(LONG lWhich, IKxTeskDirectory** ppDirectory) = 0; // 19
    virtual HRESULT LogonEx(LONG lFlags) = 0;                                      // 20

protected:
    ~IKxTeskSession() = default;
};

// Items of an iterator are property managers: mail users, messages or attachments,
// which answer QueryInterface for their own interfaces.
class IKxTeskIterator : public IKxTeskObject
{
public:
    KX_RESERVED_SLOT(8)
    virtual HRESULT get_Count(LONG* plCount) = 0; // 9
    KX_RESERVED_SLOT(10)
    virtual HRESULT First(IKxTeskPropertyManager** ppItem) = 0; // 11
    virtual HRESULT Next(IKxTeskPropertyManager** ppItem) = 0;  // 12
    KX_RESERVED_SLOT(13)
    KX_RESERVED_SLOT(14)
    KX_RESERVED_SLOT(15)
    KX_RESERVED_SLOT(16)
    // Keeps the items whose property id equals *pValue (lOperator KX_FILTER_EQUAL); the
    // iteration starts again at First.
    virtual HRESULT SimpleFilter(KxPropId id, LONG lOperator, VARIANT* pValue) = 0; // 17
    // Null removes the filter.
    virtual HRESULT SetFilter(IUnknown* pFilter) = 0; // 18

protected:
    ~IKxTeskIterator() = default;
};

class IKxTeskDirectory : public IKxTeskPropertyManager
{
public:
    KX_RESERVED_SLOT(22)
    virtual HRESULT get_MailUsers(IKxTeskMailUsers** ppMailUsers) = 0; // 23

protected:
    ~IKxTeskDirectory() = default;
};

class IKxTeskMailUsers : public IKxTeskObject
{
public:
    KX_RESERVED_SLOT(8)
    KX_RESERVED_SLOT(9)
    KX_RESERVED_SLOT(10)
    virtual HRESULT get_Subscribers(IKxTeskIterator** ppIterator) = 0; // 11
    KX_RESERVED_SLOT(12)
    KX_RESERVED_SLOT(13)
    KX_RESERVED_SLOT(14)
    KX_RESERVED_SLOT(15)
    KX_RESERVED_SLOT(16)
    KX_RESERVED_SLOT(17)
    KX_RESERVED_SLOT(18)
    // The mail users whose alias equals bstrAlias, without case.
    virtual HRESULT FindByAlias(BSTR bstrAlias, IKxTeskIterator** ppIterator) = 0; // 19

protected:
    ~IKxTeskMailUsers() = default;
};

class IKxTeskMailUser : public IKxTeskPropertyManager
{
public:
    KX_RESERVED_SLOT(22)
    virtual HRESULT get_Inbox(IKxTeskInbox** ppInbox) = 0; // 23
    KX_RESERVED_SLOT(24)
    KX_RESERVED_SLOT(25)
    KX_RESERVED_SLOT(26)
    KX_RESERVED_SLOT(27)
    KX_RESERVED_SLOT(28)
    KX_RESERVED_SLOT(29)
    KX_RESERVED_SLOT(30)
    KX_RESERVED_SLOT(31)
    KX_RESERVED_SLOT(32)
    KX_RESERVED_SLOT(33)
    KX_RESERVED_SLOT(34)
    virtual HRESULT get_DisplayName(BSTR* pbstrName) = 0; // 35
    KX_RESERVED_SLOT(36)
    KX_RESERVED_SLOT(37)
    KX_RESERVED_SLOT(38)
    KX_RESERVED_SLOT(39)
    KX_RESERVED_SLOT(40)
    KX_RESERVED_SLOT(41)
    KX_RESERVED_SLOT(42)
    // A new message from this mail user, held in memory until it is saved (never, here).
    virtual HRESULT CreateMessage(IKxTeskMessage** ppMessage) = 0; // 43

protected:
    ~IKxTeskMailUser() = default;
};

class IKxTeskInbox : public IKxTeskObject
{
public:
    KX_RESERVED_SLOT(8)
    virtual HRESULT get_Count(LONG* plCount) = 0;              // 9
    virtual HRESULT get_All(IKxTeskIterator** ppIterator) = 0; // 10

protected:
    ~IKxTeskInbox() = default;
};

class IKxTeskMessage : public IKxTeskPropertyManager
{
public:
    KX_RESERVED_SLOT(22)
    KX_RESERVED_SLOT(23)
    // KX_E_NOT_FOUND for a message from outside the directory.
    virtual HRESULT get_Sender(IKxTeskMailUser** ppSender) = 0; // 24
    KX_RESERVED_SLOT(25)
    virtual HRESULT get_Attachments(IKxTeskAttachments** ppAttachments) = 0; // 26
    virtual HRESULT get_Subject(BSTR* pbstrSubject) = 0;                     // 27
    KX_RESERVED_SLOT(28)
    KX_RESERVED_SLOT(29)
    KX_RESERVED_SLOT(30)
    KX_RESERVED_SLOT(31)
    KX_RESERVED_SLOT(32)
    virtual HRESULT get_AllAudioStreams(IKxTeskAudioList** ppList) = 0; // 33

protected:
    ~IKxTeskMessage() = default;
};

class IKxTeskAttachments : public IKxTeskObject
{
public:
    KX_RESERVED_SLOT(8)
    KX_RESERVED_SLOT(9)
    // The attachments, in the message's order.
    virtual HRESULT get_Enum(IKxTeskIterator** ppIterator) = 0; // 10

protected:
    ~IKxTeskAttachments() = default;
};

class IKxTeskAudioList : public IKxTeskObject
{
public:
    KX_RESERVED_SLOT(8)
    virtual HRESULT get_Count(LONG* plCount) = 0; // 9
    KX_RESERVED_SLOT(10)
    KX_RESERVED_SLOT(11)
    virtual HRESULT First(IKxTeskAudioListEntry** ppEntry) = 0; // 12
    virtual HRESULT Next(IKxTeskAudioListEntry** ppEntry) = 0;  // 13

protected:
    ~IKxTeskAudioList() = default;
};

class IKxTeskAudioListEntry : public IDispatch
{
public:
    // VT_UNKNOWN of an object answering IStream, positioned at its start.
    virtual HRESULT get_Item(VARIANT* pItem) = 0; // 7
    KX_RESERVED_SLOT(8)
    virtual HRESULT get_Key(BSTR* pbstrKey) = 0; // 9

protected:
    ~IKxTeskAudioListEntry() = default;
};
