#pragma once
// CMailboxHelper: one pass over one subscriber's inbox, the new or the saved voice
// messages, each written as one message file (MimeHelper.h). The mailbox walk
// (MsgHelper.h) makes one helper per pass with the owner's alias, the output folder, the
// SMTP domain and the saved flag, calls Extract once with the inbox's message collection
// filtered for the pass, and deletes the helper. A message that fails leaves no file
// and never stops the pass: it is logged, counted and sets the program's error flag.

#include "Common/Src/KxString.h"
#include "platform/olvane/KxTesk.h"

#include <cstdio>

class CMailboxHelper
{
public:
    // A null text stays null (an empty alias or domain).
    CMailboxHelper(const OLECHAR* pszAlias, const OLECHAR* pszOutputFolder, const OLECHAR* pszSmtpDomain, BOOL bSaved);
    virtual ~CMailboxHelper() = default;

    // Walks the collection to its end. S_OK when it did (whatever single messages did);
    // the failure of get_Count, First or Next otherwise (the walk stops, the files already
    // written stay).
    HRESULT Extract(IKxTeskIterator* pMsgIterator);
    // One message's file; S_OK when it was committed.
    HRESULT ProcessOneMsg(IKxTeskPropertyManager* pMessage);
    // The audio list's streams joined into pFile (CAudioStreamJoin, AudioStreamJoin.h);
    // message names the message in the lines.
    static HRESULT CombineAudioStreams(IKxTeskAudioList* pAllAudioStreams, FILE* pFile, class CMessageName& message);

private:
    HRESULT ChooseSender(IKxTeskMessage* pTeskMsg, VARIANT* pValues, CKxString& strSender, CMessageName& message);
    HRESULT WriteHeaders(IKxTeskMessage* pTeskMsg, VARIANT* pValues, const CKxString& strSender,
                         class CMimeHelper& oMimeHelper, CMessageName& message);
    HRESULT WriteBody(IKxTeskMessage* pTeskMsg, CMimeHelper& oMimeHelper, CMessageName& message);
    // The text and "@" and the domain when there is one.
    CKxString WithDomain(const CKxString& strName) const;

    CKxString m_strAlias;
    CKxString m_strOutputFolder;
    CKxString m_strSmtpDomain;
    BOOL m_bSaved;
};
