// The stand-in's mail users, inboxes, messages, attachments, audio lists and iterators.

#include "platform/olvane/KxTeskItems.h"

#include "platform/ole/SafeArray.h"
#include "platform/olvane/KxTeskObject.h"
#include "platform/olvane/KxTeskStream.h"
#include "platform/text/Cp1252.h"

#include <cstring>
#include <optional>
#include <utility>

namespace olvane {
namespace {

// Presents the mailboxes and messages of the store as COM objects that a caller walks from mail
// user to inbox to message, and from there to attachments or an audio list. The objects share one
// store pointer and otherwise hold little more than a row id or a list of audio parts, so rows are
// read when a method asks and a store error comes out of that call. Mail users, messages and
// attachments are listed by one iterator, which makes items by index through a callback and
// filters them by their own Get; the audio list keeps its own position.
BSTR allocText(const std::string& text)
{
    const std::u16string wide = platform::utf8ToUtf16(text);
    // The length is passed explicitly, so an empty text still gives an allocated BSTR of length 0.
    // A null result is thereby left to mean that memory ran out, which is how the callers read it.
    return SysAllocStringLen(wide.c_str(), static_cast<UINT>(wide.size()));
}

// Two property values are equal when both are numbers of the same value or both texts
// equal without case.
bool sameValue(const VARIANT& left, const VARIANT& right)
{
    VARIANT a;
    VARIANT b;
    VariantInit(&a);
    VariantInit(&b);
    bool equal = false;
    // Numbers are tried first, so values of different integer types can match: VT_I2 5 equals
    // VT_I4 5. The text comparison is reached when at least one side does not convert to VT_I4,
    // and then both sides must be BSTRs.
    if (SUCCEEDED(VariantChangeType(&a, &left, 0, VT_I4)) && SUCCEEDED(VariantChangeType(&b, &right, 0, VT_I4))) {
        equal = a.lVal == b.lVal;
    } else if (left.vt == VT_BSTR && right.vt == VT_BSTR) {
        // A null BSTR is a valid empty string, so it is turned into empty text here instead of
        // being dereferenced.
        std::string x = platform::utf16ToUtf8(left.bstrVal != nullptr ? std::u16string(left.bstrVal) : u"");
        std::string y = platform::utf16ToUtf8(right.bstrVal != nullptr ? std::u16string(right.bstrVal) : u"");
        equal = x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
                    // Bytes of non-ASCII UTF-8 are negative where char is signed, and std::tolower
                    // is undefined for such values, hence the casts.
                    return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
                });
    }
    VariantClear(&a);
    VariantClear(&b);
    return equal;
}

// Walks the indexes from 0 up to m_count and stores no items, just the maker, the position and one
// filter. Setting or removing the filter moves the position back to the start, while get_Count
// leaves it alone and can be called in the middle of a walk.
class TeskIterator : public TeskObject<IKxTeskIterator>
{
public:
    TeskIterator(size_t count, TeskItemMaker maker) : m_count(count), m_maker(std::move(maker))
    {
        // VariantClear reads the type field, so m_value has to be a valid empty VARIANT before
        // SimpleFilter, SetFilter or the destructor first clears it.
        VariantInit(&m_value);
    }
    ~TeskIterator() override { VariantClear(&m_value); }

    HRESULT get_Count(LONG* plCount) override
    {
        if (plCount == nullptr)
            return E_POINTER;
        LONG count = 0;
        // With a filter set, counting makes and reads every item: of 5 items with 2 matches the
        // result is 2, at the cost of 5 property reads. The caller's variable is written after the
        // loop, so a failed read leaves it unchanged.
        for (size_t i = 0; i < m_count; ++i) {
            bool pass = false;
            const HRESULT hr = passes(i, &pass);
            if (FAILED(hr))
                return hr;
            count += pass ? 1 : 0;
        }
        *plCount = count;
        return S_OK;
    }
    HRESULT First(IKxTeskPropertyManager** ppItem) override
    {
        m_next = 0;
        return Next(ppItem);
    }
    HRESULT Next(IKxTeskPropertyManager** ppItem) override
    {
        if (ppItem == nullptr)
            return E_POINTER;
        *ppItem = nullptr;
        while (m_next < m_count) {
            // The position moves on before the item is tested, so after a failed read the
            // following call to Next continues with the item behind it. With 3 items and a failure
            // at index 1, the call after the failure starts at index 2.
            const size_t index = m_next++;
            bool pass = false;
            const HRESULT hr = passes(index, &pass);
            if (FAILED(hr))
                return hr;
            // The item that passes() tested has been released by now, so a match is made a second
            // time for the caller. Makers must therefore give an equivalent item each time they
            // are called with the same index.
            if (pass)
                return m_maker(index, ppItem);
        }
        return S_FALSE;
    }
    HRESULT SimpleFilter(KxPropId id, LONG lOperator, VARIANT* pValue) override
    {
        if (lOperator != KX_FILTER_EQUAL || pValue == nullptr)
            return E_INVALIDARG;
        VariantClear(&m_value);
        // VariantCopyInd follows a VT_BYREF value to what it points at, so the filter keeps its
        // own copy and does not depend on the caller's variable staying alive.
        const HRESULT hr = VariantCopyInd(&m_value, pValue);
        if (FAILED(hr))
            return hr;
        m_filterId = id;
        m_next = 0;
        return S_OK;
    }
    HRESULT SetFilter(IUnknown* pFilter) override
    {
        // A null filter is the one accepted argument and removes the filter of SimpleFilter;
        // filter objects are not implemented.
        if (pFilter != nullptr)
            return E_NOTIMPL;
        VariantClear(&m_value);
        m_filterId = KXP_EMPTY;
        m_next = 0;
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_ITERATOR; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskIterator; }

private:
    // Whether item index passes the filter into *pass. An item without the filter's
    // property does not pass; an item whose property cannot be read fails the call, so
    // that a store that cannot be read never looks like one without such items.
    HRESULT passes(size_t index, bool* pass)
    {
        *pass = m_filterId == KXP_EMPTY;
        if (*pass)
            return S_OK;
        // The item is made just for this test, and the reference the maker hands over is released
        // below on the path where Get was called.
        IKxTeskPropertyManager* item = nullptr;
        HRESULT hr = m_maker(index, &item);
        if (FAILED(hr) || item == nullptr)
            return hr;
        VARIANT value;
        VariantInit(&value);
        hr = item->Get(m_filterId, &value);
        *pass = SUCCEEDED(hr) && sameValue(value, m_value);
        VariantClear(&value);
        item->Release();
        // A missing property is turned into success with *pass false, so the walk goes on to the
        // next item. Other failures are returned and end the caller's loop.
        return hr == KX_E_NOT_FOUND ? S_OK : hr;
    }

    size_t m_count;
    TeskItemMaker m_maker;
    size_t m_next = 0;
    // KXP_EMPTY stands for no filter, and passes() then accepts an index without making the item.
    KxPropId m_filterId = KXP_EMPTY;
    VARIANT m_value;
};

// One stored audio part seen as an attachment. It has no plain properties, and its content is
// reached through the stream property alone.
class TeskAttachment : public TeskPropertyObject<IKxTeskPropertyManager>
{
public:
    TeskAttachment(StorePtr store, StoreAudioPart part) : m_store(std::move(store)), m_part(std::move(part)) {}

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_ATTACHMENT; }
    bool answersOwn(REFIID) const override { return false; }
    HRESULT property(KxPropId, VARIANT*) override { return KX_E_NOT_FOUND; }
    HRESULT stream(KxObjectAccessType access, KxPropId id, VARIANT* value) override
    {
        if (id != KXP_ATTACH_STREAM)
            return KX_E_NOT_FOUND;
        // The requested access is handed on unchanged, so openAudioStream decides what the caller
        // may do with the stream.
        return openAudioStream(*m_store, m_part, access, value);
    }

private:
    StorePtr m_store;
    StoreAudioPart m_part;
};

class TeskAttachments : public TeskObject<IKxTeskAttachments>
{
public:
    TeskAttachments(StorePtr store, std::vector<StoreAudioPart> parts)
        : m_store(std::move(store)), m_parts(std::move(parts))
    {
    }

    HRESULT get_Enum(IKxTeskIterator** ppIterator) override
    {
        if (ppIterator == nullptr)
            return E_POINTER;
        StorePtr store = m_store;
        // The callback captures copies of the store pointer and the parts, so the iterator stays
        // usable after this attachments object has been released.
        std::vector<StoreAudioPart> parts = m_parts;
        *ppIterator = newTeskIterator(parts.size(), [store, parts](size_t i, IKxTeskPropertyManager** item) {
            *item = new TeskAttachment(store, parts[i]);
            return S_OK;
        });
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_ATTACHMENTS; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskAttachments; }

private:
    StorePtr m_store;
    std::vector<StoreAudioPart> m_parts;
};

// Pairs the audio of one part, as a stream in get_Item, with the part's file text as its key. The
// stream is opened anew at each get_Item, so making an entry opens nothing.
class TeskAudioListEntry : public TeskDispatch<IKxTeskAudioListEntry>
{
public:
    TeskAudioListEntry(StorePtr store, StoreAudioPart part) : m_store(std::move(store)), m_part(std::move(part)) {}

    HRESULT get_Item(VARIANT* pItem) override
    {
        if (pItem == nullptr)
            return E_POINTER;
        // The VARIANT is set to empty before the stream is opened, so the caller can clear it even
        // when opening fails. Its former content is overwritten and not freed, as is usual for an
        // output argument.
        VariantInit(pItem);
        IUnknown* stream = nullptr;
        const HRESULT hr = openAudioReadStream(*m_store, m_part, &stream);
        if (FAILED(hr))
            return hr;
        pItem->vt = VT_UNKNOWN;
        // The stream pointer is moved into the VARIANT without another AddRef; the caller's
        // VariantClear gives that reference back.
        pItem->punkVal = stream;
        return S_OK;
    }
    HRESULT get_Key(BSTR* pbstrKey) override
    {
        if (pbstrKey == nullptr)
            return E_POINTER;
        *pbstrKey = allocText(m_part.file);
        return *pbstrKey != nullptr ? S_OK : E_OUTOFMEMORY;
    }

protected:
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskAudioListEntry; }

private:
    StorePtr m_store;
    StoreAudioPart m_part;
};

class TeskAudioList : public TeskObject<IKxTeskAudioList>
{
public:
    TeskAudioList(StorePtr store, std::vector<StoreAudioPart> parts)
        : m_store(std::move(store)), m_parts(std::move(parts))
    {
    }

    HRESULT get_Count(LONG* plCount) override
    {
        if (plCount == nullptr)
            return E_POINTER;
        *plCount = static_cast<LONG>(m_parts.size());
        return S_OK;
    }
    HRESULT First(IKxTeskAudioListEntry** ppEntry) override
    {
        m_next = 0;
        return Next(ppEntry);
    }
    HRESULT Next(IKxTeskAudioListEntry** ppEntry) override
    {
        if (ppEntry == nullptr)
            return E_POINTER;
        *ppEntry = nullptr;
        // The end is reported as S_FALSE with a null entry. S_FALSE counts as success for
        // SUCCEEDED, so a caller's loop has to test for S_OK or for the null pointer.
        if (m_next >= m_parts.size())
            return S_FALSE;
        *ppEntry = new TeskAudioListEntry(m_store, m_parts[m_next]);
        ++m_next;
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_AUDIOLIST; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskAudioList; }

private:
    StorePtr m_store;
    std::vector<StoreAudioPart> m_parts;
    size_t m_next = 0;
};

// A message of the store, or (id 0) a new message that is never saved.
class TeskMessage : public TeskPropertyObject<IKxTeskMessage>
{
public:
    TeskMessage(StorePtr store, int64_t id) : m_store(std::move(store)), m_id(id) {}

    HRESULT get_Sender(IKxTeskMailUser** ppSender) override
    {
        if (ppSender == nullptr)
            return E_POINTER;
        *ppSender = nullptr;
        // Id 0 has no row to look up, so a new message answers as one without a sender and the
        // store is not asked.
        if (m_id == 0)
            return KX_E_NOT_FOUND;
        StoreMessage message;
        HRESULT hr = m_store->message(m_id, &message);
        // The id is expected to name an existing row, so a missing row is reported as kStoreHole.
        // Passing on KX_E_NOT_FOUND would make it look like a message without a sender.
        if (FAILED(hr))
            return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
        if (!message.senderMailboxId)
            return KX_E_NOT_FOUND;
        StoreMailbox sender;
        hr = m_store->mailbox(*message.senderMailboxId, &sender);
        if (FAILED(hr))
            return hr;
        *ppSender = newTeskMailUser(m_store, sender.id);
        return S_OK;
    }
    HRESULT get_Attachments(IKxTeskAttachments** ppAttachments) override
    {
        if (ppAttachments == nullptr)
            return E_POINTER;
        *ppAttachments = nullptr;
        std::vector<StoreAudioPart> stored;
        const HRESULT hr = parts(&stored);
        if (FAILED(hr))
            return hr;
        *ppAttachments = new TeskAttachments(m_store, std::move(stored));
        return S_OK;
    }
    HRESULT get_Subject(BSTR* pbstrSubject) override
    {
        if (pbstrSubject == nullptr)
            return E_POINTER;
        *pbstrSubject = nullptr;
        if (m_id == 0)
            return S_OK;
        // A message of the store's own list that it does not hold is no message without
        // a subject.
        StoreMessage message;
        const HRESULT hr = m_store->message(m_id, &message);
        if (FAILED(hr))
            return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
        // A message without a subject gives S_OK and a null BSTR, while a stored empty subject
        // gives an allocated empty one.
        if (message.subject) {
            *pbstrSubject = allocText(*message.subject);
            if (*pbstrSubject == nullptr)
                return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT get_AllAudioStreams(IKxTeskAudioList** ppList) override
    {
        if (ppList == nullptr)
            return E_POINTER;
        *ppList = nullptr;
        std::vector<StoreAudioPart> stored;
        const HRESULT hr = parts(&stored);
        if (FAILED(hr))
            return hr;
        *ppList = new TeskAudioList(m_store, std::move(stored));
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_MESSAGE; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskMessage; }
    HRESULT property(KxPropId id, VARIANT* value) override
    {
        if (m_id == 0)
            return KX_E_NOT_FOUND;
        // The search folder is worked out from other properties and has to be caught before the
        // lookup by id in storedProperty.
        if (id == KXP_SEARCH_FOLDER)
            return searchFolder(value);
        return storedProperty(id, value);
    }

private:
    HRESULT parts(std::vector<StoreAudioPart>* stored) const
    {
        stored->clear();
        // A new message has no stored parts, so its attachments and audio list come out empty
        // instead of failing.
        return m_id != 0 ? m_store->audioParts(m_id, stored) : S_OK;
    }

    // The property as the store holds it for the message. The message's properties are
    // read from the store together, at the first that is asked for: an export asks for
    // a dozen of each message.
    HRESULT storedProperty(KxPropId id, VARIANT* value)
    {
        // The value is made empty before any return, which lets readNumber pass an uninitialised
        // VARIANT and clear it whatever the outcome.
        VariantInit(value);
        // The optional tells "not read yet" from "read, and there are none", so a message without
        // properties is not read again. A failed read leaves it unset and the next request tries
        // again.
        if (!m_properties) {
            std::vector<HeldProperty> read;
            const HRESULT hr = m_store->messageProperties(m_id, &read);
            if (FAILED(hr))
                return hr;
            m_properties = std::move(read);
        }
        for (const HeldProperty& property : *m_properties)
            if (property.id == id)
                return heldPropertyToVariant(property, value);
        return KX_E_NOT_FOUND;
    }

    // A number or yes/no property into *number; left as it is when the message lacks it
    // or holds it as no number of its type.
    HRESULT readNumber(KxPropId id, LONG* number)
    {
        VARIANT v;
        const HRESULT hr = storedProperty(id, &v);
        // The stored type must match the type the id calls for, since reading another union member
        // would give a wrong number. VARIANT_TRUE is -1 in memory and becomes 1 here.
        if (hr == S_OK && v.vt == KxPropType(id))
            *number = v.vt == VT_BOOL ? (v.boolVal != VARIANT_FALSE ? 1 : 0) : v.vt == VT_I2 ? v.iVal : v.lVal;
        VariantClear(&v);
        return hr == KX_E_NOT_FOUND ? S_OK : hr;
    }

    // The voice mails are in the search folder of new or of saved voice messages, by
    // whether they were read.
    HRESULT searchFolder(VARIANT* value)
    {
        LONG media = 0;
        LONG kind = 0;
        HRESULT hr = readNumber(KXP_MEDIA_TYPE, &media);
        if (SUCCEEDED(hr))
            hr = readNumber(KXP_MESSAGE_TYPE, &kind);
        if (FAILED(hr))
            return hr;
        if (media != KX_MEDIA_TYPE_VOICE || kind != KX_MESSAGE_TYPE_VOICE_MAIL)
            return KX_E_NOT_FOUND;
        // A message that lacks the read property keeps this 0 and so counts as new. A voice mail
        // with KXP_READ true gives 1 and lands in the saved folder.
        LONG read = 0;
        hr = readNumber(KXP_READ, &read);
        if (FAILED(hr))
            return hr;
        value->vt = VT_I4;
        value->lVal = read != 0 ? KX_SEARCH_FOLDER_SavedVoiceFilter : KX_SEARCH_FOLDER_NewVoiceFilter;
        return S_OK;
    }

    StorePtr m_store;
    int64_t m_id;
    std::optional<std::vector<HeldProperty>> m_properties;
};

class TeskInbox : public TeskObject<IKxTeskInbox>
{
public:
    TeskInbox(StorePtr store, int64_t mailboxId) : m_store(std::move(store)), m_mailboxId(mailboxId) {}

    HRESULT get_Count(LONG* plCount) override
    {
        if (plCount == nullptr)
            return E_POINTER;
        std::vector<int64_t> ids;
        const HRESULT hr = m_store->messageIds(m_mailboxId, &ids);
        // The ids are counted afresh at each call, and the caller's variable is written on success
        // only.
        if (SUCCEEDED(hr))
            *plCount = static_cast<LONG>(ids.size());
        return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
    }
    HRESULT get_All(IKxTeskIterator** ppIterator) override
    {
        if (ppIterator == nullptr)
            return E_POINTER;
        *ppIterator = nullptr;
        // The ids are fixed at this moment: an iterator made over 3 messages keeps walking those
        // 3, whatever is added to the mailbox later. Each message's own data is still read when it
        // is asked for.
        std::vector<int64_t> ids;
        const HRESULT hr = m_store->messageIds(m_mailboxId, &ids);
        if (FAILED(hr))
            return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
        StorePtr store = m_store;
        const size_t count = ids.size();
        *ppIterator = newTeskIterator(count, [store, ids](size_t i, IKxTeskPropertyManager** item) {
            *item = new TeskMessage(store, ids[i]);
            return S_OK;
        });
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_INBOX; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskInbox; }

private:
    StorePtr m_store;
    int64_t m_mailboxId;
};

// Holds the mailbox id and reads the row again at each DisplayName or property request, so changes
// in the store show up. Getting the inbox or creating a message does not touch the store.
class TeskMailUser : public TeskPropertyObject<IKxTeskMailUser>
{
public:
    TeskMailUser(StorePtr store, int64_t mailboxId) : m_store(std::move(store)), m_mailboxId(mailboxId) {}

    HRESULT get_Inbox(IKxTeskInbox** ppInbox) override
    {
        if (ppInbox == nullptr)
            return E_POINTER;
        *ppInbox = new TeskInbox(m_store, m_mailboxId);
        return S_OK;
    }
    HRESULT get_DisplayName(BSTR* pbstrName) override
    {
        if (pbstrName == nullptr)
            return E_POINTER;
        *pbstrName = nullptr;
        StoreMailbox mailbox;
        const HRESULT hr = m_store->mailbox(m_mailboxId, &mailbox);
        if (FAILED(hr))
            return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
        // A mailbox without a display name is no error: the call succeeds and leaves the null BSTR
        // set above.
        if (mailbox.displayName) {
            *pbstrName = allocText(*mailbox.displayName);
            if (*pbstrName == nullptr)
                return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT CreateMessage(IKxTeskMessage** ppMessage) override
    {
        if (ppMessage == nullptr)
            return E_POINTER;
        *ppMessage = new TeskMessage(m_store, 0);
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_MAILUSER; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskMailUser; }
    HRESULT property(KxPropId id, VARIANT* value) override
    {
        // The row is read before the id is looked at, so a mailbox that is gone gives kStoreHole
        // for unknown ids too, not KX_E_NOT_FOUND.
        StoreMailbox mailbox;
        const HRESULT hr = m_store->mailbox(m_mailboxId, &mailbox);
        if (FAILED(hr))
            return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
        switch (id) {
        case KXP_ALIAS:
            return storeValueToVariant(mailbox.alias, VT_BSTR, value) ? S_OK : E_OUTOFMEMORY;
        case KXP_DIRECTORY_ID:
            // The directory id is optional in the row. Its absence is reported as not found, which
            // makes a filter on it skip this mail user instead of stopping the walk.
            if (!mailbox.directoryId)
                return KX_E_NOT_FOUND;
            return storeValueToVariant(*mailbox.directoryId, VT_BSTR, value) ? S_OK : E_OUTOFMEMORY;
        case KXP_SUBSCRIBER_TYPE:
            value->vt = VT_I2;
            value->iVal = static_cast<SHORT>(mailbox.subscriberType);
            return S_OK;
        default:
            return KX_E_NOT_FOUND;
        }
    }

private:
    StorePtr m_store;
    int64_t m_mailboxId;
};

} // namespace

IKxTeskIterator* newTeskIterator(size_t count, TeskItemMaker maker)
{
    return new TeskIterator(count, std::move(maker));
}

// The mailbox is not checked here; an id the store does not hold shows up as a failure at the
// first read.
IKxTeskMailUser* newTeskMailUser(const StorePtr& store, int64_t mailboxId)
{
    return new TeskMailUser(store, mailboxId);
}

IKxTeskIterator* newMailUserIterator(const StorePtr& store, std::vector<int64_t> mailboxIds)
{
    // The count is taken before the list is moved into the callback. Function arguments are
    // evaluated in no fixed order, so calling size() inside the call below could see the emptied
    // vector and give an iterator over 0 items.
    const size_t count = mailboxIds.size();
    return newTeskIterator(count, [store, mailboxIds = std::move(mailboxIds)](size_t i, IKxTeskPropertyManager** item) {
        *item = new TeskMailUser(store, mailboxIds[i]);
        return S_OK;
    });
}

} // namespace olvane
