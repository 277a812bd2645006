// The data-object layer's manager class (KxTeskManager.KxTeskManager.1) in its server
// library KxTeskManager.so: the manager, its sessions, the directory and its mail users,
// over the message store of the machine folder.
//
// Tests make the session fail through DWORD switches under kKxTeskSwitchesKey:
// "LogonFails" (an HRESULT: both log-ons fail with it) and "NoCurrentUser" (the session
// has no mail user of its own); the stream switches are in KxTeskStream.h.

#include "platform/olvane/KxTeskItems.h"
#include "platform/olvane/KxTeskObject.h"
#include "platform/olvane/KxTeskStream.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/text/Cp1252.h"

namespace olvane {
namespace {

class TeskMailUsers : public TeskObject<IKxTeskMailUsers>
{
public:
    explicit TeskMailUsers(StorePtr store) : m_store(std::move(store)) {}

    HRESULT get_Subscribers(IKxTeskIterator** ppIterator) override
    {
        if (ppIterator == nullptr)
            return E_POINTER;
        *ppIterator = nullptr;
        std::vector<int64_t> ids;
        const HRESULT hr = m_store->mailboxIds(&ids);
        if (FAILED(hr))
            return hr;
        *ppIterator = newMailUserIterator(m_store, std::move(ids));
        return S_OK;
    }
    HRESULT FindByAlias(BSTR bstrAlias, IKxTeskIterator** ppIterator) override
    {
        if (ppIterator == nullptr)
            return E_POINTER;
        *ppIterator = nullptr;
        const std::string alias = platform::utf16ToUtf8(bstrAlias != nullptr ? std::u16string(bstrAlias) : u"");
        std::vector<int64_t> found;
        HRESULT hr = m_store->mailboxIdsByAlias(alias, &found);
        if (FAILED(hr))
            return hr;
        // Each hit's row is read as well: a mailbox the store lists but cannot read fails
        // the lookup, not the reads that follow it.
        for (int64_t id : found) {
            StoreMailbox mailbox;
            hr = m_store->mailbox(id, &mailbox);
            if (FAILED(hr))
                return hr == KX_E_NOT_FOUND ? kStoreHole : hr;
        }
        *ppIterator = newMailUserIterator(m_store, std::move(found));
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_MAILUSERS; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskMailUsers; }

private:
    StorePtr m_store;
};

class TeskDirectory : public TeskPropertyObject<IKxTeskDirectory>
{
public:
    explicit TeskDirectory(StorePtr store) : m_store(std::move(store)) {}

    HRESULT get_MailUsers(IKxTeskMailUsers** ppMailUsers) override
    {
        if (ppMailUsers == nullptr)
            return E_POINTER;
        *ppMailUsers = new TeskMailUsers(m_store);
        return S_OK;
    }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_DIRECTORY; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskDirectory; }
    HRESULT property(KxPropId, VARIANT*) override { return KX_E_NOT_FOUND; }

private:
    StorePtr m_store;
};

// A session reaches the store once it is logged on.
class TeskSession : public TeskObject<IKxTeskSession>
{
public:
    HRESULT get_Directory(IKxTeskDirectory** ppDirectory) override { return GetDirectory(0, ppDirectory); }
    HRESULT get_CurrentUser(IKxTeskMailUser** ppMailUser) override
    {
        if (ppMailUser == nullptr)
            return E_POINTER;
        *ppMailUser = nullptr;
        if (m_store == nullptr)
            return E_UNEXPECTED;
        std::vector<int64_t> mailboxes;
        const HRESULT hr = m_store->mailboxIds(&mailboxes);
        if (FAILED(hr))
            return hr;
        if (mailboxes.empty() || switchValue(kKxTeskSwitchesKey, "NoCurrentUser") != 0)
            return S_OK;
        *ppMailUser = newTeskMailUser(m_store, mailboxes.front());
        return S_OK;
    }
    HRESULT Logon() override
    {
        if (const auto failure = static_cast<HRESULT>(switchValue(kKxTeskSwitchesKey, "LogonFails")); failure != 0)
            return FAILED(failure) ? failure : E_FAIL;
        HRESULT hr = S_OK;
        m_store = MessageStore::open(&hr);
        return hr;
    }
    HRESULT GetDirectory(LONG, IKxTeskDirectory** ppDirectory) override
    {
        if (ppDirectory == nullptr)
            return E_POINTER;
        *ppDirectory = nullptr;
        if (m_store == nullptr)
            return E_UNEXPECTED;
        *ppDirectory = new TeskDirectory(m_store);
        return S_OK;
    }
    HRESULT LogonEx(LONG) override { return Logon(); }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_SESSION; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskSession; }

private:
    StorePtr m_store;
};

// The manager, with the component face through which MailboxExtract starts it.
class TeskManager : public TeskObject<IKxTeskManager>, public IKxTeskQmComponent
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IKxTeskQmComponent && ppv != nullptr) {
            *ppv = static_cast<IKxTeskQmComponent*>(this);
            AddRef();
            return S_OK;
        }
        return TeskObject<IKxTeskManager>::QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return TeskObject<IKxTeskManager>::AddRef(); }
    ULONG Release() override { return TeskObject<IKxTeskManager>::Release(); }

    HRESULT CreateTeskSession(IKxTeskSession** ppSession) override
    {
        if (ppSession == nullptr)
            return E_POINTER;
        *ppSession = new TeskSession;
        return S_OK;
    }
    HRESULT Initialize(IUnknown*) override { return S_OK; }
    HRESULT Initialize(LONG) override { return S_OK; }

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_MANAGER; }
    bool answersOwn(REFIID riid) const override { return riid == IID_IKxTeskManager; }
};

const platform::ComTypeLibInfo kTypeLib{LIBID_KxTeskLib, 1, 0, "KxTesk 1.0 Type Library", IID_IKxTeskManager,
                                        "IKxTeskManager"};

const platform::ComClassInfo kClasses[] = {
    {CLSID_KxTeskManager, kKxTeskManagerProgId, "KxTeskManager.KxTeskManager", "KxTeskManager Class", &kTypeLib,
     &platform::createComObject<TeskManager>},
};

} // namespace
} // namespace olvane

VELKAR_COM_SERVER(olvane::kClasses)
