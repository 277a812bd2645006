#include "MailboxExtract/MailboxHelper.h"

#include "platform/fs/Env.h"
#include "platform/fs/StdioStream.h"
#include "platform/ole/OleDate.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxTypedVariantArray.h"
#include "MailboxExtract/ExceptionGuard.h"
#include "MailboxExtract/MimeHeaderValue.h"
#include "MailboxExtract/MimeHelper.h"
#include "MailboxExtract/OperatorOutput.h"
#include "MailboxExtract/StoreText.h"
#include "platform/ole/OleDate.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char16_t* kSourceFile = u"MailboxHelper.cpp";

// The message's properties, read in one GetMany, in this order.
enum MessageValue { kArrivalTime, kHasUnknownSender, kSenderAddressType, kSenderEmailAddress, kPriority, kSensitivity };
const KxPropId kMessageProperties[] = {KXP_ARRIVAL_TIME,         KXP_HAS_UNKNOWN_SENDER, KXP_SENDER_ADDRESS_TYPE,
                                       KXP_SENDER_EMAIL_ADDRESS, KXP_PRIORITY,           KXP_SENSITIVITY};

constexpr LONG kPriorityHigh = 2;

// The prefix of an outside sender's address by its address type.
const OLECHAR* senderPrefix(LONG lType)
{
    switch (lType) {
    case 5:
        return u"AMIS:";
    case 6:
        return u"OMNI:";
    case 7:
        return u"VPIM:";
    default:
        return u"";
    }
}

// A number as the lines show it ("1e+308", "inf").
std::string numberText(double number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

// The folder for temporary files: TMP, then TMPDIR, when it names a directory; else the
// current directory.
std::string temporaryFolder()
{
    for (const char* name : {"TMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        struct stat status
        {
        };
        if (value != nullptr && *value != 0 && ::stat(value, &status) == 0 && S_ISDIR(status.st_mode))
            return value;
    }
    return ".";
}

// GetMany of the ids into answer (a VARIANT array of their values in the same order).
HRESULT getMany(IKxTeskPropertyManager* pObject, const KxPropId* pIds, LONG nIds, CKxVariantArray& answer)
{
    CKxVariantArray request(nIds);
    for (LONG i = 0; i < nIds; ++i) {
        request.ElementAt(i).vt = VT_I4;
        request.ElementAt(i).lVal = pIds[i];
    }
    return pObject->GetMany(request.GetVariant(), answer.GetOutVariant());
}

// The temporary file of one message's joined audio. Its name is removed as soon as it is
// open, so that nothing is left of it however the process ends.
class CTemporaryAudioFile
{
public:
    ~CTemporaryAudioFile()
    {
        if (m_pFile != nullptr)
            std::fclose(m_pFile);
    }
    HRESULT Open()
    {
        std::string name = temporaryFolder() + "/msgpXXXXXX";
        const int fd = platform::fs::env().makeTemporaryFile(name, 0);
        if (fd < 0) {
            g_LogClient.Log(kLevelError, u"Failed to create tmp file name");
            return E_FAIL;
        }
        const std::u16string wideName = platform::utf8ToUtf16(name);
        m_pFile = platform::fs::streamOnDescriptor(fd, "w+");
        if (m_pFile == nullptr) {
            g_LogClient.Log(kLevelError, u"Failed to open file %s for write GetLastError():%X", wideName.c_str(),
                            errno);
            ::close(fd);
        }
        if (platform::fs::env().removeFile(name) != 0)
            g_LogClient.Log(kLevelError, u"Error deleting %s :ERR %X", wideName.c_str(), errno);
        return m_pFile != nullptr ? S_OK : E_FAIL;
    }
    FILE* File() const { return m_pFile; }

private:
    FILE* m_pFile = nullptr;
};

} // namespace

CMailboxHelper::CMailboxHelper(const OLECHAR* pszAlias, const OLECHAR* pszOutputFolder, const OLECHAR* pszSmtpDomain,
                               BOOL bSaved)
    : m_strAlias(pszAlias), m_strOutputFolder(pszOutputFolder), m_strSmtpDomain(pszSmtpDomain), m_bSaved(bSaved)
{
}

CKxString CMailboxHelper::WithDomain(const CKxString& strName) const
{
    if (m_strSmtpDomain.IsEmpty())
        return strName;
    return strName + u"@" + m_strSmtpDomain;
}

HRESULT CMailboxHelper::Extract(IKxTeskIterator* pMsgIterator)
{
    const OLECHAR* kMethod = u"CMailboxHelper::Extract()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        LONG lCount = 0;
        HRESULT hr = pMsgIterator->get_Count(&lCount);
        if (FAILED(hr)) {
            LogFailedCall(u"pMsgIterator->get_Count()", hr);
            return TraceExit(kMethod, hr);
        }
        OperatorOutputF(kLevelInfo, u"Extracting %d Messages", lCount);

        CKxComPtr<IKxTeskPropertyManager> spMessage;
        hr = pMsgIterator->First(&spMessage);
        if (FAILED(hr)) {
            LogFailedCall(u"pMsgIterator->First()", hr);
            return TraceExit(kMethod, hr);
        }
        LONG lFailed = 0;
        for (LONG lPosition = 1; hr == S_OK; ++lPosition) {
            ConsoleOutput(u".");
            g_LogClient.Log(kLevelInfo, u"Extracting message %d of %d", lPosition, lCount);
            // Any answer but S_OK means the message's file was not written, a message
            // without audio streams (S_FALSE) among them: it counts as failed.
            const HRESULT hrMsg = ProcessOneMsg(spMessage);
            if (hrMsg != S_OK) {
                LogFailedCall(u"ProcessOneMsg()", hrMsg);
                ++lFailed;
                g_bErrorFlag = TRUE;
            }
            hr = pMsgIterator->Next(&spMessage);
            if (FAILED(hr)) {
                LogFailedCall(u"pMsgIterator->Next()", hr);
                return TraceExit(kMethod, hr);
            }
        }
        ConsoleOutput(u"\n");
        if (lFailed > 0)
            OperatorOutputF(kLevelInfo, u"%d Messages encountered errors", lFailed);
        return TraceExit(kMethod, S_OK);
    });
}

HRESULT CMailboxHelper::ProcessOneMsg(IKxTeskPropertyManager* pMessage)
{
    const OLECHAR* kMethod = u"CMailboxHelper::ProcessOneMsg()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        CKxComPtr<IKxTeskMessage> pTeskMsg;
        HRESULT hr = pMessage->QueryInterface(IID_IKxTeskMessage, reinterpret_cast<void**>(&pTeskMsg));
        if (FAILED(hr)) {
            LogFailedCall(u"pTeskMsg->QueryInterface(__uuidof(IKxTeskMessage))", hr);
            return TraceExit(kMethod, hr);
        }
        CMimeHelper oMimeHelper;
        hr = oMimeHelper.Initialize(m_strOutputFolder, m_strAlias);
        if (FAILED(hr)) {
            LogFailedCall(u"oMimeHelper.Initialize()", hr);
            return TraceExit(kMethod, hr);
        }
        CKxVariantArray values;
        hr = getMany(pTeskMsg, kMessageProperties, std::size(kMessageProperties), values);
        if (FAILED(hr)) {
            LogFailedCall(u"pTeskMsg->GetMany()", hr);
            return TraceExit(kMethod, hr);
        }
        // Every position must be there: a shorter answer throws E_INVALIDARG here.
        values.ElementAt(std::size(kMessageProperties) - 1);

        CMessageName message(pTeskMsg);
        CKxString strSender;
        hr = ChooseSender(pTeskMsg, &values.ElementAt(0), strSender, message);
        if (FAILED(hr))
            return TraceExit(kMethod, hr);
        hr = WriteHeaders(pTeskMsg, &values.ElementAt(0), strSender, oMimeHelper, message);
        if (FAILED(hr))
            return TraceExit(kMethod, hr);
        hr = WriteBody(pTeskMsg, oMimeHelper, message);
        if (hr != S_OK)
            return TraceExit(kMethod, hr);
        hr = oMimeHelper.Commit();
        if (FAILED(hr))
            LogFailedCall(u"oMimeHelper.Commit()", hr);
        return TraceExit(kMethod, hr);
    });
}

HRESULT CMailboxHelper::ChooseSender(IKxTeskMessage* pTeskMsg, VARIANT* pValues, CKxString& strSender,
                                     CMessageName& message)
{
    const VARIANT& varUnknown = pValues[kHasUnknownSender];
    if (varUnknown.vt != VT_BOOL) {
        g_LogClient.Log(kLevelError, u"Invalid KXP_HAS_UNKNOWN_SENDER vt =[%d]", varUnknown.vt);
        return E_FAIL;
    }
    bool bKnown = false;
    if (varUnknown.boolVal == VARIANT_FALSE) {
        CKxComPtr<IKxTeskMailUser> spSender;
        HRESULT hr = pTeskMsg->get_Sender(&spSender);
        if (FAILED(hr)) {
            // The sender is no longer in the directory: the message is written as from outside.
            LogFailedCall(u"pTeskMsg->get_Sender()", hr);
        } else {
            const KxPropId kAlias[] = {KXP_ALIAS};
            CKxVariantArray alias;
            hr = getMany(spSender, kAlias, 1, alias);
            if (FAILED(hr)) {
                LogFailedCall(u"spMailUserPropMagr->GetMany()", hr);
                return hr;
            }
            const VARIANT& varAlias = alias.ElementAt(0);
            if (varAlias.vt != VT_BSTR) {
                g_LogClient.Log(kLevelError, u"Invalid KXP_ALIAS vt =[%d]", varAlias.vt);
                return E_FAIL;
            }
            CKxString strAlias(varAlias.bstrVal);
            if (CutStoreText(strAlias))
                g_LogClient.Log(kLevelError, u"The sender's alias is longer than %d characters and was cut: %s",
                                static_cast<int>(kMaxStoreTextChars), message.Text());
            strSender = WithDomain(strAlias);
            bKnown = true;
        }
    }
    if (!bKnown) {
        const VARIANT& varType = pValues[kSenderAddressType];
        if (varType.vt != VT_I4) {
            g_LogClient.Log(kLevelError, u"Invalid KXP_SENDER_ADDRESS_TYPE vt =[%d]", varType.vt);
            return E_FAIL;
        }
        const VARIANT& varAddress = pValues[kSenderEmailAddress];
        if (varAddress.vt == VT_BSTR) {
            CKxString strAddress(varAddress.bstrVal);
            if (CutStoreText(strAddress))
                g_LogClient.Log(kLevelError, u"The sender's address is longer than %d characters and was cut: %s",
                                static_cast<int>(kMaxStoreTextChars), message.Text());
            strSender = CKxString(senderPrefix(varType.lVal)) + strAddress;
        } else {
            g_LogClient.Log(kLevelError, u"Invalid KXP_SENDER_EMAIL_ADDRESS vt =[%d]", varAddress.vt);
            strSender = WithDomain(CKxString(u"Unknown"));
        }
    }
    g_LogClient.Log(kLevelInfo, u"strSender %s", strSender.GetText());
    return S_OK;
}

HRESULT CMailboxHelper::WriteHeaders(IKxTeskMessage* pTeskMsg, VARIANT* pValues, const CKxString& strSender,
                                     CMimeHelper& oMimeHelper, CMessageName& message)
{
    BSTR bstrSubject = nullptr;
    const HRESULT hrSubject = pTeskMsg->get_Subject(&bstrSubject);
    CKxString strSubject(bstrSubject);
    SysFreeString(bstrSubject);
    if (FAILED(hrSubject)) {
        LogFailedCall(u"pTeskMsg->get_Subject()", hrSubject);
        return hrSubject;
    }
    if (CutStoreText(strSubject))
        g_LogClient.Log(kLevelError, u"The subject is longer than %d characters and was cut: %s",
                        static_cast<int>(kMaxStoreTextChars), message.Text());
    const VARIANT& varPriority = pValues[kPriority];
    const VARIANT& varSensitivity = pValues[kSensitivity];
    const VARIANT& varArrival = pValues[kArrivalTime];
    // An arrival time beyond the date type, or one the store holds as no date, cannot be
    // read: the message is written without its Date header, and a line names it.
    const bool bDateReadable = varArrival.vt == VT_DATE && platform::isOleDateInRange(varArrival.date);
    if (varArrival.vt == VT_DATE && !bDateReadable) {
        g_LogClient.Log(kLevelError,
                        u"Arrival time cannot be read, no Date header written: the date %s is out of range: %s",
                        platform::utf8ToUtf16(numberText(varArrival.date)).c_str(), message.Text());
    } else if (varArrival.vt != VT_DATE && varArrival.vt != VT_ERROR && varArrival.vt != VT_EMPTY &&
               varArrival.vt != VT_NULL) {
        g_LogClient.Log(kLevelError,
                        u"Arrival time cannot be read, no Date header written: the store holds it as no date "
                        u"(VT=%d): %s",
                        varArrival.vt, message.Text());
    }
    const CKxString strDate = bDateReadable ? CKxString(MimeDateText(varArrival.date).c_str()) : CKxString();

    struct Header
    {
        const OLECHAR* name;
        CKxString value;
        bool written;
    };
    const Header headers[] = {
        {u"From", strSender, true},
        {u"To", WithDomain(m_strAlias), true},
        {u"MIME-Version", u"1.0 (Voice 2.0)", true},
        {u"X-ZorvaOlvane-Status", m_bSaved ? u"Read" : u"New", true},
        {u"Importance", varPriority.lVal == kPriorityHigh ? u"High" : u"Normal", varPriority.vt == VT_I4},
        {u"Sensitivity", varSensitivity.lVal > 0 ? u"Private" : u"Normal", varSensitivity.vt == VT_I4},
        {u"Content-Type", u"audio/wav", true},
        {u"Content-Transfer-Encoding", u"base64", true},
        {u"Content-Description", u"Voice Message", true},
        {u"Content-Disposition", u"inline; voice=Voice-Message", true},
        {u"Subject", strSubject, true},
        {u"Date", strDate, bDateReadable},
    };
    for (const Header& header : headers) {
        if (!header.written)
            continue;
        const HRESULT hr = oMimeHelper.WriteMIMEHeader(header.name, header.value.GetText());
        if (FAILED(hr)) {
            LogFailedCall((u"oMimeHelper.WriteMIMEHeader(" + std::u16string(header.name) + u")").c_str(), hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CMailboxHelper::WriteBody(IKxTeskMessage* pTeskMsg, CMimeHelper& oMimeHelper, CMessageName& message)
{
    CKxComPtr<IKxTeskAudioList> spAllAudioStreams;
    HRESULT hr = pTeskMsg->get_AllAudioStreams(&spAllAudioStreams);
    if (hr != S_OK) {
        LogFailedCall(u"pTeskMsg->get_AllAudioStreams()", hr);
        return hr;
    }
    CTemporaryAudioFile tmpFile;
    hr = tmpFile.Open();
    if (FAILED(hr))
        return hr;
    hr = CombineAudioStreams(spAllAudioStreams, tmpFile.File(), message);
    if (FAILED(hr)) {
        LogFailedCall(u"CombineAudioStreams()", hr);
        // The line before says why; this one names the message that is not written.
        g_LogClient.Log(kLevelError, u"Message left out because its audio is not whole: %s", message.Text());
        return hr;
    }
    hr = oMimeHelper.WriteAudioStream(tmpFile.File());
    if (FAILED(hr))
        LogFailedCall(u"oMimeHelper.WriteAudioStream()", hr);
    return hr;
}
