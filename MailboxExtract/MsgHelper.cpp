/*
 * Walks the message store one subscriber at a time. Run drives it: GetTeskSession fills the
 * manager and session fields, GetMailUsers uses that session to produce a filtered iterator, and
 * each mail user it yields goes to ProcessOneMailUser. That method sends one message iterator
 * through ExtractPass twice, changing the filter in between. Failures are logged where they occur
 * and travel up as HRESULTs; Run decides whether one ends the walk or only sets the error flag.
 */
#include "MailboxExtract/MsgHelper.h"

#include "Common/Src/KxTypedVariantArray.h"
#include "Common/Src/KxVariant.h"
#include "MailboxExtract/ExceptionGuard.h"
#include "MailboxExtract/MailboxHelper.h"
#include "MailboxExtract/OperatorOutput.h"
#include "MailboxExtract/StoreText.h"
#include "platform/com/ComRuntime.h"
#include "platform/olvane/KxTesk.h"
#include "platform/text/Cp1252.h"

#include <memory>

namespace {

constexpr const char16_t* kSourceFile = u"MsgHelper";
// The lines the exception records name for the four operations' handlers.
constexpr LONG kRunHandlerLine = 112;
constexpr LONG kGetTeskSessionHandlerLine = 163;
constexpr LONG kGetMailUsersHandlerLine = 203;
constexpr LONG kProcessOneMailUserHandlerLine = 301;

// In process, as a local server or as a remote one.
constexpr DWORD kTeskManagerContext = 21;
// A SHORT because GetMailUsers sends it to the filter as a VT_I2.
constexpr SHORT kSubscriberTypeSubscriber = 1;

} // namespace

CMsgHelper::CMsgHelper(const OLECHAR* pszOutputFolder, const OLECHAR* pszSmtpDomain)
    : m_strOutputFolder(pszOutputFolder != nullptr ? pszOutputFolder : u""),
      m_strSmtpDomain(pszSmtpDomain != nullptr ? pszSmtpDomain : u"")
{
}

CMsgHelper::~CMsgHelper()
{
    // The manager created the session, so the session goes first. Releasing both by hand keeps
    // that order even if the fields are rearranged.
    m_spTeskSession.Release();
    m_spTeskManager.Release();
}

HRESULT CMsgHelper::Run()
{
    const OLECHAR* kMethod = u"CMsgHelper::Run()";
    // A return inside the body leaves only the lambda, so every path out of it passes through
    // TraceExit first.
    return KxGuardedCall(kSourceFile, kRunHandlerLine, [&] {
        TraceEntry(kMethod);
        OperatorOutput(kLevelInfo, u"Connecting to Tesk...");
        // Has to succeed before GetMailUsers is called, because that method dereferences
        // m_spTeskSession without testing it.
        HRESULT hr = GetTeskSession();
        if (FAILED(hr)) {
            LogFailedCall(u"GetTeskSession()", hr);
            OperatorOutputF(kLevelError, u"Failed Connecting to TESK 0x%08X", hr);
            g_lExitCode = kExitNoSession;
            return TraceExit(kMethod, hr);
        }
        CKxComPtr<IKxTeskIterator> spTeskMailUserIterator;
        hr = GetMailUsers(&spTeskMailUserIterator);
        if (FAILED(hr)) {
            LogFailedCall(u"GetMailUsers()", hr);
            OperatorOutputF(kLevelError, u"Failed Getting All mail users 0x%08X", hr);
            g_lExitCode = kExitNoSession;
            return TraceExit(kMethod, hr);
        }
        // Used only for the progress lines. The loop below ends on what the iterator returns, so a
        // count that no longer fits cannot cut the walk short or prolong it.
        LONG lCount = 0;
        hr = spTeskMailUserIterator->get_Count(&lCount);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskMailUserIterator->get_Count", hr);
            return TraceExit(kMethod, hr);
        }
        OperatorOutputF(kLevelInfo, u"Extracting messages for %d Subscribers", lCount);

        CKxComPtr<IKxTeskPropertyManager> spTeskMailUser;
        // hrStep holds the iterator's status and hr the outcome of the work, so neither overwrites
        // the other. A success code other than S_OK, such as S_FALSE, skips the loop, and Run then
        // returns the success left in hr by get_Count.
        HRESULT hrStep = spTeskMailUserIterator->First(&spTeskMailUser);
        if (FAILED(hrStep)) {
            LogFailedCall(u"spTeskMailUserIterator->First()", hrStep);
            return TraceExit(kMethod, hrStep);
        }
        // Positions count from 1 for the operator: with three subscribers the lines read "1 of 3",
        // "2 of 3" and "3 of 3".
        for (LONG lPosition = 1; hrStep == S_OK; ++lPosition) {
            OperatorOutputF(kLevelInfo, u"Extracting messages for subscriber %d of %d", lPosition, lCount);
            CKxComPtr<IKxTeskMailUser> spMailUser;
            hr = spTeskMailUser->QueryInterface(IID_IKxTeskMailUser, reinterpret_cast<void**>(&spMailUser));
            // Starts as null so that the copy and the SysFreeString below can run whether or not
            // the name was read; SysFreeString accepts null. The name is fetched before the
            // extraction so that a failure there can be reported with it.
            BSTR bstrDisplayName = nullptr;
            if (SUCCEEDED(hr))
                hr = spMailUser->get_DisplayName(&bstrDisplayName);
            const CKxString strDisplayName(bstrDisplayName);
            SysFreeString(bstrDisplayName);
            // Unlike a failed extraction, a name that cannot be read ends the whole walk.
            if (FAILED(hr)) {
                LogFailedCall(u"spTeskMailUser->get_DisplayName()", hr);
                return TraceExit(kMethod, hr);
            }
            hr = ProcessOneMailUser(spTeskMailUser);
            if (FAILED(hr)) {
                LogFailedCall(u"ProcessOneMailUser()", hr);
                OperatorOutputF(kLevelError, u"Errors encountered while extracting messages for subscriber %s",
                                strDisplayName.GetText());
                // The subscriber's messages are not all written: the run must not end as
                // if they were.
                g_bErrorFlag = TRUE;
                // Run returns hr after the loop. Without this reset, a failure of the last
                // subscriber would become the result of the walk, while one of an earlier
                // subscriber would be overwritten in the next round.
                hr = S_OK;
            }
            hrStep = spTeskMailUserIterator->Next(&spTeskMailUser);
            if (FAILED(hrStep)) {
                LogFailedCall(u"spTeskMailUserIterator->Next()", hrStep);
                return TraceExit(kMethod, hrStep);
            }
        }
        return TraceExit(kMethod, hr);
    });
}

HRESULT CMsgHelper::GetTeskSession()
{
    const OLECHAR* kMethod = u"CMsgHelper::GetTeskSession()";
    return KxGuardedCall(kSourceFile, kGetTeskSessionHandlerLine, [&] {
        TraceEntry(kMethod);
        CKxComPtr<IKxTeskQmComponent> spTeskQmComp;
        // The context 21 is 1 + 4 + 16, the COM flags for the three server kinds. The component is
        // asked for by its set-up interface first; the manager interface is queried only after
        // Initialize has succeeded.
        HRESULT hr = CoCreateInstance(CLSID_KxTeskManager, nullptr, kTeskManagerContext, IID_IKxTeskQmComponent,
                                      reinterpret_cast<void**>(&spTeskQmComp));
        if (FAILED(hr)) {
            LogFailedCall(u"CoCreateInstance(__uuidof(KxTeskManager))", hr);
            return TraceExit(kMethod, hr);
        }
        hr = spTeskQmComp->Initialize(0);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskQmComp->Initialize()", hr);
            return TraceExit(kMethod, hr);
        }
        // The field gets a reference of its own, so the manager stays alive when the local
        // spTeskQmComp is released on return.
        hr = spTeskQmComp->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(&m_spTeskManager));
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskQmComp->QueryInterface(__uuidof(IKxTeskManager))", hr);
            return TraceExit(kMethod, hr);
        }
        g_LogClient.Log(kLevelInfo, u"Got Tesk, Connecting to Session");
        hr = m_spTeskManager->CreateTeskSession(&m_spTeskSession);
        if (FAILED(hr)) {
            LogFailedCall(u"m_spTeskManager->CreateTeskSession()", hr);
            return TraceExit(kMethod, hr);
        }
        // The session field is already set at this point and stays set if the log-on fails. A
        // non-null m_spTeskSession therefore does not prove a usable session; only the returned
        // HRESULT does.
        hr = m_spTeskSession->Logon();
        if (FAILED(hr)) {
            LogFailedCall(u"m_spTeskSession->Logon()", hr);
            OperatorOutputF(kLevelError, u"Failed Loging in to TESK 0x%08X", hr);
            // The operator learns what kept the store from being read (a lock, say).
            if (const char* pszReason = storeFailureReason(hr))
                OperatorOutput(kLevelError, platform::utf8ToUtf16(pszReason).c_str());
        }
        return TraceExit(kMethod, hr);
    });
}

HRESULT CMsgHelper::GetMailUsers(IKxTeskIterator** ppIterator)
{
    const OLECHAR* kMethod = u"CMsgHelper::GetMailUsers()";
    return KxGuardedCall(kSourceFile, kGetMailUsersHandlerLine, [&] {
        TraceEntry(kMethod);
        CKxComPtr<IKxTeskDirectory> spTeskDirectory;
        // Needs the session that GetTeskSession logged on.
        HRESULT hr = m_spTeskSession->GetDirectory(0, &spTeskDirectory);
        if (FAILED(hr)) {
            LogFailedCall(u"m_spTeskSession->GetDirectory()", hr);
            return TraceExit(kMethod, hr);
        }
        CKxComPtr<IKxTeskMailUsers> spTeskMailUsers;
        hr = spTeskDirectory->get_MailUsers(&spTeskMailUsers);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskDirectory->get_MailUsers()", hr);
            return TraceExit(kMethod, hr);
        }
        // The caller's pointer must be null or a valid iterator on entry, never uninitialised,
        // since whatever it holds is released here. It is nulled as well, so a failure of
        // get_Subscribers cannot leave a released pointer behind.
        if (*ppIterator != nullptr) {
            (*ppIterator)->Release();
            *ppIterator = nullptr;
        }
        hr = spTeskMailUsers->get_Subscribers(ppIterator);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskMailUsers->get_Subscribers()", hr);
            return TraceExit(kMethod, hr);
        }
        CKxVariant varType(kSubscriberTypeSubscriber, VT_I2);
        // The filter is set on the iterator itself, before Run asks it for the count and the first
        // item.
        hr = (*ppIterator)->SimpleFilter(KXP_SUBSCRIBER_TYPE, KX_FILTER_EQUAL, &varType);
        if (FAILED(hr))
            LogFailedCall(u"spTeskMailUserIterator->SimpleFilter()", hr);
        return TraceExit(kMethod, hr);
    });
}

HRESULT CMsgHelper::ExtractPass(IKxTeskIterator* pMessages, const CKxString& strAlias, BOOL bSaved)
{
    // A new helper is made for each pass, because alias, folder, domain and the saved flag are
    // fixed at construction. bSaved does not select messages here: the caller must already have
    // filtered pMessages to match it.
    auto spMailBoxHelper = std::make_unique<CMailboxHelper>(strAlias.GetText(), m_strOutputFolder.GetText(),
                                                            m_strSmtpDomain.GetText(), bSaved);
    const HRESULT hr = spMailBoxHelper->Extract(pMessages);
    if (FAILED(hr))
        LogFailedCall(u"spMailBoxHelper->Extract()", hr);
    return hr;
}

HRESULT CMsgHelper::ProcessOneMailUser(IKxTeskPropertyManager* pTeskMailUser)
{
    const OLECHAR* kMethod = u"CMsgHelper::ProcessOneMailUser()";
    return KxGuardedCall(kSourceFile, kProcessOneMailUserHandlerLine, [&] {
        TraceEntry(kMethod);
        // GetMany takes an array of property ids and fills an array of values. One id is asked
        // for, so its value is read from element 0 of the answer.
        CKxVariantArray request(1);
        request.ElementAt(0).vt = VT_I4;
        request.ElementAt(0).lVal = KXP_ALIAS;
        CKxVariantArray answer;
        HRESULT hr = pTeskMailUser->GetMany(request.GetVariant(), answer.GetOutVariant());
        if (FAILED(hr)) {
            LogFailedCall(u"spMailUserPropMagr->GetMany()", hr);
            return TraceExit(kMethod, hr);
        }
        // A reference into answer, not a copy; it is valid only while answer lives.
        const VARIANT& varAlias = answer.ElementAt(0);
        // The type is checked before bstrVal is read, since the VARIANT's members share storage.
        // Any other type, VT_EMPTY for instance, gives E_FAIL, which Run treats as a failure of
        // this subscriber alone.
        if (varAlias.vt != VT_BSTR) {
            g_LogClient.Log(kLevelError, u"Invalid KXP_ALIAS vt =[%d]", varAlias.vt);
            return TraceExit(kMethod, E_FAIL);
        }
        // A null BSTR stands for an empty string in COM, so it becomes an empty alias and not an
        // error.
        CKxString strAlias(varAlias.bstrVal != nullptr ? varAlias.bstrVal : u"");
        // A cut alias is still used for the extraction; the log line shows just its first 64
        // characters.
        if (CutStoreText(strAlias))
            g_LogClient.Log(kLevelError, u"A mail user's alias is longer than %d characters and was cut: %s",
                            static_cast<int>(kMaxStoreTextChars), strAlias.Left(64).GetText());
        OperatorOutputF(kLevelInfo, u"Mailuser Alias %s ...", strAlias.GetText());

        CKxComPtr<IKxTeskMailUser> pTeskMailUserItf;
        hr = pTeskMailUser->QueryInterface(IID_IKxTeskMailUser, reinterpret_cast<void**>(&pTeskMailUserItf));
        CKxComPtr<IKxTeskInbox> spInbox;
        if (SUCCEEDED(hr))
            hr = pTeskMailUserItf->get_Inbox(&spInbox);
        if (FAILED(hr)) {
            LogFailedCall(u"pTeskMailUser->get_Inbox()", hr);
            return TraceExit(kMethod, hr);
        }
        CKxComPtr<IKxTeskIterator> spTeskMessages;
        hr = spInbox->get_All(&spTeskMessages);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskMessages->get_All()", hr);
            return TraceExit(kMethod, hr);
        }
        CKxVariant varFolder(KX_SEARCH_FOLDER_NewVoiceFilter, VT_I4);
        hr = spTeskMessages->SimpleFilter(KXP_SEARCH_FOLDER, KX_FILTER_EQUAL, &varFolder);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskMessages->SimpleFilter(KX_SEARCH_FOLDER_NewVoiceFilter)", hr);
            return TraceExit(kMethod, hr);
        }
        // A failure in the new messages returns at once, so this subscriber's saved messages are
        // not attempted.
        hr = ExtractPass(spTeskMessages, strAlias, FALSE);
        if (FAILED(hr))
            return TraceExit(kMethod, hr);
        // Both passes share one iterator, so the filter for new messages is removed before the one
        // for saved messages is set.
        hr = spTeskMessages->SetFilter(nullptr);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskMessages->SetFilter(NULL)", hr);
            return TraceExit(kMethod, hr);
        }
        varFolder = KX_SEARCH_FOLDER_SavedVoiceFilter;
        hr = spTeskMessages->SimpleFilter(KXP_SEARCH_FOLDER, KX_FILTER_EQUAL, &varFolder);
        if (FAILED(hr)) {
            LogFailedCall(u"spTeskMessages->SimpleFilter(KX_SEARCH_FOLDER_SavedVoiceFilter)", hr);
            return TraceExit(kMethod, hr);
        }
        hr = ExtractPass(spTeskMessages, strAlias, TRUE);
        if (FAILED(hr))
            return TraceExit(kMethod, hr);
        OperatorOutputF(kLevelInfo, u"Mailuser %s done\n", strAlias.GetText());
        return TraceExit(kMethod, hr);
    });
}
