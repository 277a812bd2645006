#pragma once
// CMsgHelper: MailboxExtract's walk over the message store. It logs on to the data-object
// layer (KxTesk.h), lists the subscriber mail users (subscriber type 1), and for each one
// hands the inbox to the message extraction (MailboxHelper.h) twice: filtered to the new
// voice messages, then to the saved ones. Main makes one walker, calls Run once and
// destroys it. A subscriber whose messages fail is reported, sets the error flag and is
// skipped; only the log-on, the subscriber list or a step through it ends the walk.

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxString.h"
#include "platform/olvane/KxTesk.h"

class CMsgHelper
{
public:
    // Null texts give empty strings. Throws E_OUTOFMEMORY.
    CMsgHelper(const OLECHAR* pszOutputFolder, const OLECHAR* pszSmtpDomain);
    // Releases the session, then the manager.
    virtual ~CMsgHelper();

    // The whole walk. Sets the exit code to -2 when the log-on or the subscriber list
    // fails; a failure HRESULT when the walk ended early, a success code otherwise.
    HRESULT Run();
    // The manager and a logged-on session, kept in the fields.
    HRESULT GetTeskSession();
    // The iterator over the subscriber mail users, in *ppIterator (whatever it held is
    // released first), also when the filter fails.
    HRESULT GetMailUsers(IKxTeskIterator** ppIterator);
    // Both passes over one subscriber's inbox.
    HRESULT ProcessOneMailUser(IKxTeskPropertyManager* pTeskMailUser);

private:
    HRESULT ExtractPass(IKxTeskIterator* pMessages, const CKxString& strAlias, BOOL bSaved);

    CKxComPtr<IKxTeskManager> m_spTeskManager;
    CKxComPtr<IKxTeskSession> m_spTeskSession;
    CKxString m_strOutputFolder;
    CKxString m_strSmtpDomain;
};
