/*
 * Shortens store texts to the common limit and builds a message's name once, on first use.
 */
#include "MailboxExtract/StoreText.h"

bool CutStoreText(CKxString& strText)
{
    if (static_cast<size_t>(strText.GetLength()) <= kMaxStoreTextChars)
        return false;
    int nKeep = static_cast<int>(kMaxStoreTextChars);
    // Were the limit 4 and a pair in units 4 and 5, 3 units would be kept.
    if ((strText.GetText()[nKeep - 1] & 0xFC00) == 0xD800) // the first half of a surrogate pair
        --nKeep;
    strText = strText.Left(nKeep);
    return true;
}

const OLECHAR* CMessageName::Text()
{
    if (!m_bRead) {
        // Set before reading, so a failed read is not repeated on later calls.
        m_bRead = true;
        VARIANT varId;
        VariantInit(&varId);
        CKxString strId;
        if (SUCCEEDED(m_pMessage->Get(KXP_MESSAGE_ID, &varId)) && varId.vt == VT_BSTR)
            strId = CKxString(varId.bstrVal != nullptr ? varId.bstrVal : u"");
        VariantClear(&varId);
        BSTR bstrSubject = nullptr;
        // On failure the pointer stays null and the subject empty.
        m_pMessage->get_Subject(&bstrSubject);
        CKxString strSubject(bstrSubject != nullptr ? bstrSubject : u"");
        SysFreeString(bstrSubject);
        CutStoreText(strId);
        CutStoreText(strSubject);
        m_strText = CKxString(u"MessageID=") + strId + u", Subject=" + strSubject;
    }
    return m_strText.GetText();
}
