#pragma once
// Texts of the message store as MailboxExtract keeps them: a subject, an address or an
// alias is outside input, cut to kMaxStoreTextChars characters (platform/olvane/KxTesk.h)
// with a line that names its message; and the name by which every line about a message
// names it, "MessageID=<id>, Subject=<subject>".

#include "Common/Src/KxString.h"
#include "platform/olvane/KxTesk.h"

// Cuts strText to kMaxStoreTextChars characters, never half a character; true when it
// was longer.
bool CutStoreText(CKxString& strText);

// The name of one message for the lines about it, read from the message the first time
// a line asks for it (its id and subject, each cut as above; a value that cannot be read
// is left empty). The message must outlive the name.
class CMessageName
{
public:
    explicit CMessageName(IKxTeskMessage* pMessage) : m_pMessage(pMessage) {}
    const OLECHAR* Text();

private:
    IKxTeskMessage* m_pMessage;
    CKxString m_strText;
    bool m_bRead = false;
};
