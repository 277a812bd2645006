#include "export/messages/ExportSubscriberMessages.h"

#include "SecMsgServer/SecMsgServer.h"
#include "export/base/AliasText.h"
#include "export/base/CommandLine.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/messages/MessageAudio.h"
#include "export/messages/MessageDatabase.h"
#include "export/messages/MessageStoreLogon.h"
#include "export/messages/SenderAlias.h"
#include "export/messages/StoreCalls.h"
#include "export/run/Packing.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/Utilities.h"
#include "export/services/modTimeFunctions.h"
#include "platform/com/ComRuntime.h"
#include "platform/db/Dao.h"
#include "platform/ole/OleDate.h"
#include "platform/text/Cp1252.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace {

const char* const kModule = "modOlvaneMessages";
const char* const kTempFolderName = "TMP_Msg";

// How a text of the store was cut to be kept.
struct TextCuts
{
    bool atNul = false;    // it held a NUL character, and is kept as far as it
    bool atLength = false; // it was longer than kMaxStoreTextChars characters
};

// A text of the store as UTF-8: as far as its first NUL character, and at most
// kMaxStoreTextChars characters of it (never half a character), so that no text of the
// store can take the export's memory; *cuts (when given) says what was cut.
std::string storeText(const OLECHAR* text, size_t length, TextCuts* cuts)
{
    std::u16string kept(text != nullptr ? text : u"", text != nullptr ? length : 0);
    const size_t nul = kept.find(u'\0');
    TextCuts cut;
    cut.atNul = nul != std::u16string::npos;
    if (cut.atNul)
        kept.resize(nul);
    if (kept.size() > kMaxStoreTextChars) {
        size_t keep = kMaxStoreTextChars;
        if ((kept[keep - 1] & 0xFC00) == 0xD800) // the first half of a surrogate pair
            --keep;
        kept.resize(keep);
        cut.atLength = true;
    }
    if (cuts != nullptr)
        *cuts = cut;
    return platform::utf16ToUtf8(kept);
}

// A property of a store object as a database value: text, date, yes/no or number; an
// empty value is Empty, a null one Null. A property the object lacks throws the store's
// 0x8004010F, which the mailbox's handler passes over. A text is kept as storeText keeps
// it; *cuts (when given) tells what was cut.
db::Value propertyValue(IKxTeskPropertyManager* object, KxPropId id, TextCuts* cuts = nullptr)
{
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = vb::Obj(object).Get(id, &v);
    if (FAILED(hr)) {
        VariantClear(&v);
        checkStoreCall(hr);
    }
    db::Value value;
    switch (v.vt) {
    case VT_EMPTY:
        break;
    case VT_NULL:
        value = db::Value::null();
        break;
    case VT_BSTR:
        value = db::Value(storeText(v.bstrVal, SysStringLen(v.bstrVal), cuts));
        break;
    case VT_DATE:
        // A date beyond what the date type holds cannot be read: its field stays empty and
        // the row is still written.
        if (!platform::isOleDateInRange(v.date))
            throw VbError(vberr::kOverflow, "Overflow");
        value = db::Value::date(v.date);
        break;
    case VT_BOOL:
        value = db::Value(v.boolVal != VARIANT_FALSE);
        break;
    case VT_I2:
        value = db::Value(static_cast<int16_t>(v.iVal));
        break;
    case VT_I4:
        value = db::Value(static_cast<int32_t>(v.lVal));
        break;
    default:
        VariantClear(&v);
        throw VbError(vberr::kTypeMismatch, "Type mismatch");
    }
    VariantClear(&v);
    return value;
}

// The line that names a text of the message cut to be kept (what: "the subject", ...).
void LogTextCut(const std::string& what, const std::string& messageName)
{
    LogLine("(warning) " + what + " of the message is longer than" + vb::Str(int64_t{kMaxStoreTextChars}) +
            " characters - only its first" + vb::Str(int64_t{kMaxStoreTextChars}) + " are kept - " + messageName);
}

// A number as the lines show it ("1e+308", "inf").
std::string numberText(double number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

// A number property compared as the walk compares it: an empty or null value equals nothing.
bool holdsNumber(const db::Value& value, int32_t number)
{
    return !value.isNull() && value.kind() != db::Value::Kind::Empty && value.toDouble() == number;
}

// A local OLE date in the system's general date-and-time form.
std::string generalDate(double localDate)
{
    SYSTEMTIME st;
    if (!platform::oleDateToSystemTime(localDate, &st))
        throw VbError(vberr::kTypeMismatch, "Type mismatch");
    std::tm fields{};
    fields.tm_year = st.wYear - 1900;
    fields.tm_mon = st.wMonth - 1;
    fields.tm_mday = st.wDay;
    fields.tm_hour = st.wHour;
    fields.tm_min = st.wMinute;
    fields.tm_sec = st.wSecond;
    fields.tm_isdst = -1;
    return vb::GeneralDate(std::mktime(&fields));
}

// The calendar-day boundaries between two local OLE dates (not 24-hour periods).
int64_t dayBoundaries(double from, double to)
{
    return static_cast<int64_t>(std::floor(to)) - static_cast<int64_t>(std::floor(from));
}

// Ends a transaction that may still be open, so that no half-written row stays behind.
void rollBackQuietly(db::dao::Database* database)
{
    try {
        if (database != nullptr)
            database->Rollback();
    } catch (const VbError&) {
    }
}

// Whether a failed call of the message store means that the store could not be read:
// any failure but its 0x8004010F (an item or property it does not have).
bool storeFailed(HRESULT hr)
{
    return FAILED(hr) && hr != KX_E_NOT_FOUND;
}

// The mailbox's messages are not all in the backup because the store could not be read
// (its error line is logged already): a line naming the mailbox, and the mailbox counted.
void LeaveMailboxOut(const std::string& Alias)
{
    LogLine("(error) message store could not be read - messages of user=" + Alias + " left out");
    CountObjectLeftOut();
}

// Walks an iterator's items, in the store's order, each taken as the interface iid (null
// when it does not answer it), until visit returns false or the items end. A failing
// step of the walk is reported to the guard and ends it; its HRESULT is returned (S_OK
// when the walk was not cut short by a failure).
template <class T>
HRESULT forEachItem(IKxTeskIterator* items, REFIID iid, StatementGuard& guard, const std::function<bool(T*)>& visit)
{
    for (bool first = true;; first = false) {
        CKxComPtr<IKxTeskPropertyManager> item;
        const HRESULT next = first ? items->First(&item) : items->Next(&item);
        if (next != S_OK) {
            if (FAILED(next))
                guard([&] { checkStoreCall(next); });
            return FAILED(next) ? next : S_OK;
        }
        CKxComPtr<T> typed;
        if (item)
            item->QueryInterface(iid, reinterpret_cast<void**>(&typed));
        if (!visit(typed))
            return S_OK;
    }
}

enum class Next { Message, EndMailbox };

// One call of ExportSubscriberMessages past its guards: the mailbox's state and its walk.
class MailboxWalk
{
public:
    MailboxWalk(const std::string& alias, const std::string& subscriberObjectId, MessageAudio& audio)
        : m_guard([this](const VbError& e) {
              // Within a message the line names it.
              if (e.number != static_cast<int32_t>(KX_E_NOT_FOUND))
                  LogLine(ErrorLine("(error) ", e, ModuleTail("ExportSubscriberMessages", kModule)) +
                          (m_messageName.empty() ? std::string() : " - " + m_messageName));
          }),
          m_alias(alias), m_subscriberObjectId(subscriberObjectId), m_audio(audio)
    {
    }

    StatementGuard& guard() { return m_guard; }

    // The inbox's messages, in the store's order.
    void walk(IKxTeskInbox* inbox, LONG inboxCount);
    // End of the mailbox: the record set closed, the stream-copy object released, the
    // temporary folder emptied; failures are ignored.
    void end();

private:
    Next exportMessage(IKxTeskMessage* message);
    // The message's arrival time as the store gives it (UTC); none when it has none. With
    // report set, a value that is no date the row can hold is named in an error line.
    std::optional<double> arrivalTime(IKxTeskMessage* message, bool report);
    // Writes the message's row in its own transaction; false when the row is not stored
    // whole (no row, or a row without its audio).
    bool writeRow(IKxTeskMessage* message, const std::string& subject, const db::Value& messageId,
                  const std::optional<double>& arrival);

    StatementGuard m_guard;
    const std::string& m_alias;
    const std::string& m_subscriberObjectId;
    MessageAudio& m_audio;
    std::unique_ptr<db::dao::Recordset> m_rsMessages;
    int64_t m_ageLimit = 0;
    int m_counter = 0;
    // How the lines name the message being exported ("MessageID=<id>, Subject=<subject>");
    // empty between messages.
    std::string m_messageName;
};

void MailboxWalk::walk(IKxTeskInbox* inbox, LONG inboxCount)
{
    const OptionControls& w = optionControls();
    m_guard([&] {
        if (w.chkMessageTimeLimit->isChecked())
            m_ageLimit = vb::RoundHalfEven(vb::Val(w.txtLimitMessageAge->text().toStdString()));
    });
    m_guard([&] { m_rsMessages = vb::Obj(dbMessageBackup).OpenRecordset("Messages"); });
    m_guard([&] { LogLine("        Total messages reported in inbox=" + vb::Str(inboxCount)); });

    CKxComPtr<IKxTeskIterator> messages;
    const HRESULT all = inbox->get_All(&messages);
    m_guard([&] { checkStoreCall(all); });
    if (storeFailed(all)) {
        LeaveMailboxOut(m_alias);
        return;
    }
    if (!messages)
        return;
    const HRESULT walked =
        forEachItem<IKxTeskMessage>(messages, IID_IKxTeskMessage, m_guard, [&](IKxTeskMessage* message) {
            const Next outcome = exportMessage(message);
            m_messageName.clear();
            // The message's files (its clear audio among them) go as soon as it is done.
            SetupTempFolder(kTempFolderName);
            if (outcome == Next::EndMailbox)
                return false;
            m_guard([] { YieldProcessing(); });
            return true;
        });
    // The messages after a failed step of the walk are not in the backup.
    if (storeFailed(walked))
        LeaveMailboxOut(m_alias);
}

Next MailboxWalk::exportMessage(IKxTeskMessage* message)
{
    m_audio.bIsSecure = false;
    ++m_counter;
    LogDebug("[debug] ** Message " + std::to_string(m_counter) + " **");
    if (message == nullptr) {
        LogLine("(error) myMessage set to [nothing] in inbox iteration.  Exiting message extraction for this user.");
        return Next::EndMailbox;
    }
    SetupTempFolder(kTempFolderName);
    m_audio.strWorkingFile = DefaultWorkingFile();

    std::string subject;
    TextCuts subjectCuts;
    m_guard([&] {
        BSTR text = nullptr;
        const HRESULT hr = message->get_Subject(&text);
        if (text != nullptr)
            subject = storeText(text, SysStringLen(text), &subjectCuts);
        SysFreeString(text);
        checkStoreCall(hr);
    });
    if (subject.empty())
        subject = "{empty}";

    LogDebug("[debug] checking message type and media type flags to see if message is a voice mail");
    // A type that cannot be read takes the message as a voice mail.
    const bool voiceMail = m_guard.test([&] {
        return holdsNumber(propertyValue(message, KXP_MEDIA_TYPE), KX_MEDIA_TYPE_VOICE) &&
               holdsNumber(propertyValue(message, KXP_MESSAGE_TYPE), KX_MESSAGE_TYPE_VOICE_MAIL);
    });
    if (!voiceMail) {
        std::string sent;
        const std::optional<double> arrival = arrivalTime(message, false);
        if (arrival)
            m_guard([&] { sent = generalDate(UtcDateToLocalDate(*arrival)); });
        LogDebug("[debug] Message sent at: " + sent + ", Subject=" + subject);
        LogDebug("[debug] skipping non voice message");
        return Next::Message;
    }

    LogDebug("[debug] determined to be voice mail message - processing");
    // Read afresh for every message: a value that cannot be read is none, never the one
    // of the message before. The message id comes first, so that every later line can
    // name the message.
    db::Value messageId = db::Value::null();
    TextCuts idCuts;
    m_guard([&] { messageId = propertyValue(message, KXP_MESSAGE_ID, &idCuts); });
    std::string id;
    m_guard([&] { id = messageId.isNull() ? std::string() : messageId.toText(); });
    m_messageName = "MessageID=" + id + ", Subject=" + subject;
    if (subjectCuts.atLength)
        LogTextCut("the subject", m_messageName);
    if (idCuts.atLength)
        LogTextCut("the message id", m_messageName);
    const std::optional<double> arrival = arrivalTime(message, true);
    std::optional<double> localArrival;
    if (arrival)
        m_guard([&] { localArrival = UtcDateToLocalDate(*arrival); });
    std::string sent;
    if (localArrival)
        m_guard([&] { sent = generalDate(*localArrival); });
    LogLine("            Message sent at: " + sent + ", Subject=" + subject);

    if (m_ageLimit > 0 && localArrival && dayBoundaries(*localArrival, vb::OleDate(vb::Clock())) > m_ageLimit) {
        LogLine("            Skipping message since it's older than " + vb::Str(m_ageLimit) +
                " days and should not be included in the backup.");
        return Next::Message;
    }

    LONG streams = 0;
    CKxComPtr<IKxTeskAudioList> list;
    HRESULT listed = message->get_AllAudioStreams(&list);
    if (SUCCEEDED(listed) && list)
        listed = list->get_Count(&streams);
    if (FAILED(listed))
        streams = 0;
    // A list the store could not read is no message without audio: its error line first.
    if (storeFailed(listed))
        m_guard([&] { checkStoreCall(listed); });
    if (streams < 1) {
        LogLine("(warning) message with no valid streams attached - skipping");
        CountObjectLeftOut();
        return Next::Message;
    }
    LogDebug("[debug] at least one valid stream attached, count=" + vb::Str(streams));

    m_audio.iPartsLeftOut = 0;
    m_audio.strMessageName = m_messageName;
    const AudioOutcome assembled = AssembleMessageAudio(message, m_audio);
    if (assembled == AudioOutcome::EndMailbox) {
        CountObjectLeftOut();
        return Next::EndMailbox;
    }
    if (assembled == AudioOutcome::SkipMessage)
        return Next::Message;
    // A part that is not whole clear audio is left out (each named in its line) and the
    // others are stored; with none left there is nothing to store.
    if (m_audio.iPartsLeftOut > 0 && !fso::FileExists(m_audio.strWorkingFile)) {
        LogLine("(error) message left out of the backup because its audio is not whole - none of its audio parts "
                "could be stored - " +
                m_messageName);
        CountObjectLeftOut();
        return Next::Message;
    }
    LogLine("                " + vb::Str(m_audio.iPartCount) + " wav stream(s) found for message - appended to export");

    if (CommandLineContains("/PauseAfterMessageExtraction"))
        m_guard([&] {
            prompt::MsgBox("Pausing after message extraction - WAV file can be found at:" + m_audio.strWorkingFile);
        });
    if (!fso::FileExists(m_audio.strWorkingFile)) {
        LogLine("(error) stream file failed to save property to WAV attachment - skipping message");
        CountObjectLeftOut();
        return Next::Message;
    }
    const bool stored = writeRow(message, subject, messageId, arrival);
    // A message stored without some of its parts is in the backup, but not whole.
    if (stored && m_audio.iPartsLeftOut > 0)
        LogLine("(error) message stored without" + vb::Str(m_audio.iPartsLeftOut) + " of its audio parts - " +
                m_messageName);
    if (!stored || m_audio.iPartsLeftOut > 0)
        CountObjectLeftOut();
    return Next::Message;
}

std::optional<double> MailboxWalk::arrivalTime(IKxTeskMessage* message, bool report)
{
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = vb::Obj(message).Get(KXP_ARRIVAL_TIME, &v);
    if (FAILED(hr)) {
        VariantClear(&v);
        // A message without one passes silently; a store that could not be read is named.
        if (report)
            m_guard([&] { checkStoreCall(hr); });
        return std::nullopt;
    }
    std::optional<double> date;
    std::string wrong;
    switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
        break;
    case VT_DATE:
        if (platform::isOleDateInRange(v.date))
            date = v.date;
        else
            wrong = "is out of the range of dates (" + numberText(v.date) + ")";
        break;
    case VT_BSTR:
        wrong = "is no date: the store holds it as the text \"" +
                storeText(v.bstrVal, std::min<size_t>(SysStringLen(v.bstrVal), 64), nullptr) + "\"";
        break;
    default: {
        VARIANT number;
        VariantInit(&number);
        wrong = SUCCEEDED(VariantChangeType(&number, &v, 0, VT_R8))
                    ? "is no date: the store holds it as the number " + numberText(number.dblVal)
                    : "is no date: the store holds it as a value of type" + vb::Str(int64_t{v.vt});
        VariantClear(&number);
    }
    }
    VariantClear(&v);
    if (report && !wrong.empty())
        LogLine("(error) the arrival time of the message " + wrong + " - the message is stored without it - " +
                m_messageName);
    return date;
}

bool MailboxWalk::writeRow(IKxTeskMessage* message, const std::string& subject, const db::Value& messageId,
                           const std::optional<double>& arrival)
{
    const std::shared_ptr<db::dao::Database> database = dbMessageBackup;
    const bool began = m_guard([&] { vb::Obj(database).BeginTrans(); });
    // Without a new row (no message database left open, say) nothing of the message can
    // be stored: one error line, not one per field.
    if (!m_guard([&] { vb::Obj(m_rsMessages).AddNew(); })) {
        if (began)
            rollBackQuietly(database.get());
        return false;
    }
    db::dao::Recordset& rs = *m_rsMessages;
    TextCuts senderCuts;
    m_guard([&] { rs.Fields("FromAddress") = propertyValue(message, KXP_SENDER_EMAIL_ADDRESS, &senderCuts); });
    m_guard([&] {
        const std::string alias =
            strFetchAliasFromSenderAddress(propertyValue(message, KXP_SENDER_EMAIL_ADDRESS).toText());
        rs.Fields("FromAlias") = db::Value(alias);
        // One warning for the two fields the address fills.
        if (senderCuts.atNul)
            LogAliasCutAtNul(alias, "the sender address of message " +
                                        (messageId.isNull() ? std::string() : messageId.toText()));
        if (senderCuts.atLength)
            LogTextCut("the sender address", m_messageName);
    });
    m_guard([&] { rs.Fields("ToSubscriberObjectID") = db::Value(m_subscriberObjectId); });
    m_guard([&] { rs.Fields("ToAlias") = db::Value(m_alias); });
    // Read once for the message: a value that is no date was named then.
    if (arrival)
        m_guard([&] { rs.Fields("ArrivalTime") = db::Value::date(*arrival); });
    m_guard([&] { rs.Fields("Subject") = db::Value(subject); });
    TextCuts callerCuts;
    m_guard([&] { rs.Fields("CallerANI") = propertyValue(message, KXP_CALLER_ANI, &callerCuts); });
    if (callerCuts.atLength)
        LogTextCut("the caller's number", m_messageName);
    m_guard(
        [&] { rs.Fields("SensitivityPrivate") = db::Value(propertyValue(message, KXP_SENSITIVITY).toLong() != 0); });
    m_guard([&] { rs.Fields("PriorityUrgent") = db::Value(propertyValue(message, KXP_PRIORITY).toLong() > 1); });
    m_guard([&] { rs.Fields("Read") = propertyValue(message, KXP_READ); });
    m_guard([&] { rs.Fields("Outsidecaller") = propertyValue(message, KXP_HAS_UNKNOWN_SENDER); });
    m_guard([&] { rs.Fields("MessageID") = messageId; });

    bool packed = false;
    if (m_audio.bIsSecure) {
        LogLine("                One or more parts of the message detected as secure, storing as encrypted file in "
                "backup.");
        m_guard([&] { rs.Fields("IsSecure") = db::Value(true); });
        const std::string archive = m_audio.strWorkingFile + "_secure.zip";
        bool zipped = false;
        m_guard([&] { zipped = bZipFile(m_audio.strWorkingFile, archive, true); });
        if (!zipped) {
            LogLine("(error) zipping WAV file into secure attachment failed - message being skipped.");
            m_guard([&] { rs.CancelUpdate(); });
            rollBackQuietly(database.get());
            return false;
        }
        m_guard([&] { packed = PackWAVFile(archive, &rs, "MessageAttachment"); });
    } else {
        m_guard([&] { rs.Fields("IsSecure") = db::Value(false); });
        m_guard([&] { packed = PackWAVFile(m_audio.strWorkingFile, &rs, "MessageAttachment"); });
    }

    const bool saved = m_guard([&] { rs.Update(); });
    if (!saved)
        m_guard([&] { rs.CancelUpdate(); });
    m_guard([&] { fso::DeleteFile(m_audio.strWorkingFile); });
    // A row that was not saved commits nothing; a commit that failed leaves no
    // transaction open for the next message. The commit forces the file onto the disk.
    bool committed = false;
    if (saved)
        committed = m_guard([&] { vb::Obj(database).CommitTrans(db::dao::dbForceOSFlush); });
    if (!committed)
        rollBackQuietly(database.get());
    LogDebug("[debug] MDB Update complete");
    m_guard([&] { bRollOverMessageFileIfFull(m_rsMessages); });
    return packed && saved && committed;
}

void MailboxWalk::end()
{
    try {
        if (m_rsMessages)
            m_rsMessages->Close();
    } catch (...) {
    }
    m_rsMessages.reset();
    m_audio.objStreamAider.Release();
    SetupTempFolder(kTempFolderName);
}

enum class Lookup { Found, NoMailUser, StoreFailed };

// The mail user of the subscriber: the only one with the alias, or of several the first
// whose directory id matches (ignoring case; one that cannot be read counts as a match).
// NoMailUser when the store has no mail user with the alias; StoreFailed (its error line
// logged) when the store could not be read.
Lookup findMailUser(const std::string& DirectoryID, const std::string& Alias, StatementGuard& guard,
                    CKxComPtr<IKxTeskMailUser>& user)
{
    CKxComPtr<IKxTeskIterator> found;
    HRESULT hr = S_OK;
    guard([&] {
        CKxComPtr<IKxTeskDirectory> directory;
        checkStoreCall(vb::Obj(objTeskSession).get_Directory(&directory));
        CKxComPtr<IKxTeskMailUsers> users;
        checkStoreCall(vb::Obj(directory).get_MailUsers(&users));
        BSTR alias = SysAllocString(platform::utf8ToUtf16(Alias).c_str());
        hr = vb::Obj(users).FindByAlias(alias, &found);
        SysFreeString(alias);
        checkStoreCall(hr);
    });
    LONG count = 0;
    if (SUCCEEDED(hr) && found) {
        hr = found->get_Count(&count);
        if (storeFailed(hr))
            guard([&] { checkStoreCall(hr); });
    }
    // A store that cannot be read is not a store without the subscriber.
    if (storeFailed(hr))
        return Lookup::StoreFailed;
    if (FAILED(hr) || count < 1)
        return Lookup::NoMailUser;
    hr = forEachItem<IKxTeskMailUser>(found, IID_IKxTeskMailUser, guard, [&](IKxTeskMailUser* candidate) {
        // A single hit is taken without comparing directory ids.
        if (count == 1 || guard.test([&] {
                return vb::EqualsNoCase(propertyValue(candidate, KXP_DIRECTORY_ID).toText(), DirectoryID);
            })) {
            user = candidate;
            return false;
        }
        return true;
    });
    return storeFailed(hr) && !user ? Lookup::StoreFailed : Lookup::Found;
}

} // namespace

void ExportSubscriberMessages(const std::string& DirectoryID, const std::string& Alias,
                              const std::string& SubscriberObjectID)
{
    MessageAudio audio;
    MailboxWalk mailbox(Alias, SubscriberObjectID, audio);
    StatementGuard& guard = mailbox.guard();

    if (bIsVersionGreaterThanOrEqualTo(5, 0, 0, 0)) {
        guard([&] {
            if (FAILED(CoCreateInstance(CLSID_MigrateSecureMsg, nullptr, CLSCTX_ALL, IID_IDispatch,
                                        reinterpret_cast<void**>(&audio.objSecureMsg))))
                throw VbError(429, "ActiveX component can't create object");
        });
    }

    if (DirectoryID.size() < 10) {
        LogLine("(error) empty DirectoryID value passed into ExportSubscriberMessages");
        return;
    }
    if (Alias.empty()) {
        LogLine("(error) empty alias string passed into ExportSubscriberMessages");
        return;
    }
    if (!objTeskSession) {
        LogLine("(error) TESKSession set to [nothing] in ExportSubscriberMessages");
        mailbox.end();
        return;
    }

    CKxComPtr<IKxTeskMailUser> user;
    const Lookup lookup = findMailUser(DirectoryID, Alias, guard, user);
    if (lookup == Lookup::StoreFailed) {
        LeaveMailboxOut(Alias);
        return;
    }
    if (lookup == Lookup::NoMailUser) {
        LogLine("(error) could not find subscriber in TESK by alias=" + Alias);
        return;
    }
    if (!user) {
        LogLine("(error) myUser object set to [nothing] - skipping mailbox export for this user");
        mailbox.end();
        return;
    }
    guard([&] { LogLine("    Message export for user=" + propertyValue(user, KXP_ALIAS).toText()); });

    CKxComPtr<IKxTeskInbox> inbox;
    LONG inboxCount = 0;
    HRESULT hr = user->get_Inbox(&inbox);
    if (SUCCEEDED(hr) && inbox)
        hr = inbox->get_Count(&inboxCount);
    if (FAILED(hr))
        inboxCount = 0;
    // An inbox the store could not read is no empty inbox.
    if (storeFailed(hr)) {
        guard([&] { checkStoreCall(hr); });
        LeaveMailboxOut(Alias);
        mailbox.end();
        return;
    }
    if (inboxCount < 1) {
        LogLine("    User's inbox message count is 0.  Exiting message extraction");
        mailbox.end();
        return;
    }
    mailbox.walk(inbox, inboxCount);
    mailbox.end();
}
