// The stand-in data-object layer through its registered library, over a small message
// store: the walk over mail users and messages as the export program and MailboxExtract
// make it, properties present and missing, streams, each failure switch, and a store
// that cannot be read.

#include "platform/olvane/KxTesk.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxTypedVariantArray.h"
#include "demo/MessageStoreWriter.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Stream.h"
#include "platform/ole/SafeArray.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/olvane/KxTeskStream.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using olvane::patternBytes;

// Takes over the BSTR and frees it, so a caller must neither use b afterwards nor call
// VariantClear on a VARIANT that still holds it. A null BSTR gives an empty string, so a test that
// must tell null from empty has to look at the pointer itself. The copy ends at the first zero
// character.
std::string text(BSTR b)
{
    std::string t = b != nullptr ? platform::utf16ToUtf8(std::u16string(b)) : std::string();
    SysFreeString(b);
    return t;
}

// Everything the stream delivers, read in blocks of 1,000 bytes; stops at a failure.
std::vector<char> readAll(IUnknown* object, HRESULT* last = nullptr)
{
    CKxComPtr<IStream> stream;
    std::vector<char> bytes;
    // An object that does not answer IStream gives an empty vector and leaves *last untouched, so
    // a caller that cares about the reason has to query the interface itself.
    if (FAILED(object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))))
        return bytes;
    char block[1000];
    for (;;) {
        ULONG read = 0;
        const HRESULT hr = stream->Read(block, sizeof block, &read);
        // The bytes are kept before the result is looked at, because a Read can deliver part of a
        // block and fail in the same call. With a limit of 1,500 bytes the second Read brings 500
        // bytes together with its failure, and they belong in the result.
        bytes.insert(bytes.end(), block, block + read);
        if (last != nullptr)
            *last = hr;
        // A block that is not full counts as the end. 2,500 bytes come as 1,000, 1,000 and 500; a
        // part of exactly 1,000 bytes needs a second Read that brings 0.
        if (FAILED(hr) || read < sizeof block)
            return bytes;
    }
}

// Gives each test a machine folder of its own with the small store in it, and helpers that walk
// from the session down to one attachment. SetUp does not log on: the log-on is what opens the
// manifest and the audio folder, so a test that changes the store first does so and then calls
// logOn.
class KxTeskTest : public ::testing::Test
{
protected:
    // COM has to be initialized and the library registered before logOn can create the manager.
    // The store is written last, into the folder that m_machine set up when the fixture was
    // constructed.
    void SetUp() override
    {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_TRUE(olvane::registerProgramLibrary("KxTeskManager.so"));
        m_store = olvane::writeSmallStore();
    }
    void TearDown() override
    {
        // The session is a member and so outlives the test body; it is let go by hand here,
        // because its code lives in the library that the next call may unload and because COM is
        // shut down after that. Pointers local to a test are gone by this time.
        m_session.Release();
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // Makes a new session, also when the test already has one, and so opens the manifest and the
    // audio folder afresh. The ASSERT lines leave this helper and not the calling test, which runs
    // on after a failed log-on with the failure recorded.
    void logOn()
    {
        CKxComPtr<IKxTeskManager> manager;
        ASSERT_EQ(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKxTeskManager,
                                   reinterpret_cast<void**>(&manager)),
                  S_OK);
        ASSERT_EQ(manager->CreateTeskSession(&m_session), S_OK);
        ASSERT_EQ(m_session->Logon(), S_OK);
    }

    CKxComPtr<IKxTeskIterator> subscribers()
    {
        CKxComPtr<IKxTeskDirectory> directory;
        CKxComPtr<IKxTeskMailUsers> users;
        CKxComPtr<IKxTeskIterator> iterator;
        EXPECT_EQ(m_session->GetDirectory(0, &directory), S_OK);
        EXPECT_EQ(directory->get_MailUsers(&users), S_OK);
        EXPECT_EQ(users->get_Subscribers(&iterator), S_OK);
        return CKxComPtr<IKxTeskIterator>(static_cast<IKxTeskIterator*>(iterator));
    }

    // The mail user of ann.
    CKxComPtr<IKxTeskMailUser> annsMailUser()
    {
        CKxComPtr<IKxTeskDirectory> directory;
        CKxComPtr<IKxTeskMailUsers> users;
        CKxComPtr<IKxTeskIterator> found;
        CKxComPtr<IKxTeskPropertyManager> item;
        CKxComPtr<IKxTeskMailUser> ann;
        EXPECT_EQ(m_session->GetDirectory(0, &directory), S_OK);
        EXPECT_EQ(directory->get_MailUsers(&users), S_OK);
        // The search answers an iterator even for a single mailbox, so the mail user is taken as
        // its first item and then asked for the richer interface. The small store has one mailbox
        // of this alias; of several, this would take the first.
        EXPECT_EQ(users->FindByAlias(const_cast<BSTR>(u"ann"), &found), S_OK);
        EXPECT_EQ(found->First(&item), S_OK);
        EXPECT_EQ(item->QueryInterface(IID_IKxTeskMailUser, reinterpret_cast<void**>(&ann)), S_OK);
        return CKxComPtr<IKxTeskMailUser>(static_cast<IKxTeskMailUser*>(ann));
    }

    // The messages of ann's inbox.
    CKxComPtr<IKxTeskIterator> annsMessages()
    {
        CKxComPtr<IKxTeskInbox> inbox;
        CKxComPtr<IKxTeskIterator> all;
        EXPECT_EQ(annsMailUser()->get_Inbox(&inbox), S_OK);
        EXPECT_EQ(inbox->get_All(&all), S_OK);
        return CKxComPtr<IKxTeskIterator>(static_cast<IKxTeskIterator*>(all));
    }

    // Message n (1-based) of ann's inbox.
    CKxComPtr<IKxTeskMessage> annsMessage(int n)
    {
        CKxComPtr<IKxTeskIterator> all = annsMessages();
        CKxComPtr<IKxTeskPropertyManager> item;
        EXPECT_EQ(all->First(&item), S_OK);
        // First has already given message 1, so n - 1 steps remain: none for n = 1, two for n = 3.
        // An n past the end fails the expectation on Next.
        for (int i = 1; i < n; ++i)
            EXPECT_EQ(all->Next(&item), S_OK);
        CKxComPtr<IKxTeskMessage> message;
        EXPECT_EQ(item->QueryInterface(IID_IKxTeskMessage, reinterpret_cast<void**>(&message)), S_OK);
        return CKxComPtr<IKxTeskMessage>(static_cast<IKxTeskMessage*>(message));
    }

    // The attachment of message n, part p (1-based).
    CKxComPtr<IKxTeskPropertyManager> attachment(int n, int p)
    {
        CKxComPtr<IKxTeskAttachments> attachments;
        CKxComPtr<IKxTeskIterator> parts;
        CKxComPtr<IKxTeskPropertyManager> item;
        // annsMessage walks from the session again on each call, so two calls of attachment give
        // separate objects. It also means that the whole path must be readable, even in a test
        // that is about the part's file alone.
        EXPECT_EQ(annsMessage(n)->get_Attachments(&attachments), S_OK);
        EXPECT_EQ(attachments->get_Enum(&parts), S_OK);
        EXPECT_EQ(parts->First(&item), S_OK);
        for (int i = 1; i < p; ++i)
            EXPECT_EQ(parts->Next(&item), S_OK);
        return CKxComPtr<IKxTeskPropertyManager>(static_cast<IKxTeskPropertyManager*>(item));
    }

    // The aliases the iterator gives, First to S_FALSE; the item after the end is null.
    static std::vector<std::string> aliases(IKxTeskIterator* iterator)
    {
        std::vector<std::string> found;
        CKxComPtr<IKxTeskPropertyManager> item;
        // The loop ends at S_FALSE and at a failure alike. The checks below it tell them apart in
        // part: the item must have been set to null and a further Next must still answer S_FALSE.
        // For an empty list the body does not run, and the same checks hold.
        for (HRESULT hr = iterator->First(&item); hr == S_OK; hr = iterator->Next(&item)) {
            VARIANT alias;
            EXPECT_EQ(item->Get(KXP_ALIAS, &alias), S_OK);
            found.push_back(text(alias.bstrVal));
        }
        EXPECT_EQ(static_cast<IKxTeskPropertyManager*>(item), nullptr);
        EXPECT_EQ(iterator->Next(&item), S_FALSE);
        return found;
    }

    // Members are destroyed in reverse order, so the machine folder, declared first, is still
    // there while the other two go.
    platform::TempMachineFolder m_machine;
    olvane::SmallStore m_store;
    CKxComPtr<IKxTeskSession> m_session;
};

TEST_F(KxTeskTest, SubscribersAreWalkedInOrderAndFilteredByType)
{
    logOn();
    CKxComPtr<IKxTeskIterator> all = subscribers();
    LONG count = 0;
    EXPECT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 5);
    // The two aliases that differ in case alone are separate mailboxes, and both are listed.
    EXPECT_EQ(aliases(all), (std::vector<std::string>{"ann", "bob", "dup", "DUP", "admin"}));

    VARIANT type;
    type.vt = VT_I2;
    type.iVal = 1;
    // The filter works on the iterator in place: the same object then counts 4 instead of 5, and
    // First starts again among the items that pass. The one left out is admin.
    EXPECT_EQ(all->SimpleFilter(KXP_SUBSCRIBER_TYPE, KX_FILTER_EQUAL, &type), S_OK);
    EXPECT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(aliases(all), (std::vector<std::string>{"ann", "bob", "dup", "DUP"}));
}

TEST_F(KxTeskTest, AliasesAreFoundWithoutCase)
{
    logOn();
    CKxComPtr<IKxTeskDirectory> directory;
    CKxComPtr<IKxTeskMailUsers> users;
    ASSERT_EQ(m_session->GetDirectory(0, &directory), S_OK);
    ASSERT_EQ(directory->get_MailUsers(&users), S_OK);
    struct Case
    {
        const char16_t* alias;
        std::vector<std::string> found;
    };
    // An alias nobody has and an empty alias are both a successful search with an empty iterator,
    // not an error. The first case finds two mailboxes, neither of them spelled as the search is.
    const Case kCases[] = {{u"Dup", {"dup", "DUP"}}, {u"BOB", {"bob"}}, {u"nobody", {}}, {u"", {}}};
    for (const Case& c : kCases) {
        CKxComPtr<IKxTeskIterator> found;
        ASSERT_EQ(users->FindByAlias(const_cast<BSTR>(c.alias), &found), S_OK);
        // Starts at -1 so that a get_Count which leaves it alone cannot pass for the 0 that two of
        // the cases expect.
        LONG count = -1;
        EXPECT_EQ(found->get_Count(&count), S_OK);
        EXPECT_EQ(count, static_cast<LONG>(c.found.size()));
        EXPECT_EQ(aliases(found), c.found);
    }
}

TEST_F(KxTeskTest, TheSearchFoldersHoldTheNewAndTheSavedVoiceMessages)
{
    logOn();
    CKxComPtr<IKxTeskIterator> all = annsMessages();
    struct Case
    {
        LONG folder;
        LONG count;
    };
    // New and saved together make 3 + 1 = 4 of the 5 messages. The fifth is message 3, which has
    // no KXP_SEARCH_FOLDER property at all and so passes neither filter.
    for (const Case& c : {Case{KX_SEARCH_FOLDER_NewVoiceFilter, 3}, Case{KX_SEARCH_FOLDER_SavedVoiceFilter, 1}}) {
        VARIANT folder;
        folder.vt = VT_I4;
        folder.lVal = c.folder;
        ASSERT_EQ(all->SimpleFilter(KXP_SEARCH_FOLDER, KX_FILTER_EQUAL, &folder), S_OK);
        LONG count = 0;
        EXPECT_EQ(all->get_Count(&count), S_OK);
        EXPECT_EQ(count, c.count);
        // Takes the filter off before the next case sets its own. After the loop the count has to
        // be back at 5, which shows that filtering hides messages and does not drop them from the
        // iterator.
        ASSERT_EQ(all->SetFilter(nullptr), S_OK);
    }
    LONG count = 0;
    EXPECT_EQ(all->get_Count(&count), S_OK);
    EXPECT_EQ(count, 5);
}

TEST_F(KxTeskTest, PropertiesComeInTheTypeOfTheirIdAndMissingOnesAreNotFound)
{
    logOn();
    struct Case
    {
        int message;
        KxPropId id;
        HRESULT result;
        VARTYPE type;
        LONG number;
    };
    // The number is compared for VT_I4 and VT_BOOL alone, so the 0 in the VT_EMPTY rows stands for
    // nothing. The rows pair a property one message has with a message that lacks it, such as the
    // search folder of messages 1 and 3.
    const Case kCases[] = {
        {1, KXP_PRIORITY, S_OK, VT_I4, 2},
        {1, KXP_READ, S_OK, VT_BOOL, VARIANT_FALSE},
        {2, KXP_READ, S_OK, VT_BOOL, VARIANT_TRUE},
        {2, KXP_HAS_UNKNOWN_SENDER, S_OK, VT_BOOL, VARIANT_TRUE},
        {1, KXP_SEARCH_FOLDER, S_OK, VT_I4, KX_SEARCH_FOLDER_NewVoiceFilter},
        {3, KXP_SEARCH_FOLDER, KX_E_NOT_FOUND, VT_EMPTY, 0},
        {1, KXP_CALLER_ANI, KX_E_NOT_FOUND, VT_EMPTY, 0},
        {5, KXP_ARRIVAL_TIME, KX_E_NOT_FOUND, VT_EMPTY, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.message);
        VARIANT value;
        EXPECT_EQ(annsMessage(c.message)->Get(c.id, &value), c.result);
        EXPECT_EQ(value.vt, c.type);
        if (c.type == VT_I4) {
            EXPECT_EQ(value.lVal, c.number);
        }
        if (c.type == VT_BOOL) {
            // VARIANT_TRUE is -1 and not 1; the 16-bit boolVal widens to the same -1 as the LONG
            // in the table.
            EXPECT_EQ(value.boolVal, c.number);
        }
    }
    VARIANT ani;
    ASSERT_EQ(annsMessage(2)->Get(KXP_CALLER_ANI, &ani), S_OK);
    EXPECT_EQ(text(ani.bstrVal), "5551234");
    VARIANT arrival;
    ASSERT_EQ(annsMessage(1)->Get(KXP_ARRIVAL_TIME, &arrival), S_OK);
    EXPECT_EQ(arrival.vt, VT_DATE);
    // An OLE date counts days, with the time of day as the fraction, so the .5 is noon. Storing
    // such a value and reading it back does no arithmetic on it.
    EXPECT_DOUBLE_EQ(arrival.date, 45000.5);
}

TEST_F(KxTeskTest, GetManyAnswersInTheShapeOfTheRequest)
{
    logOn();
    SAFEARRAY* ids = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    const LONG kIds[] = {KXP_PRIORITY, KXP_CALLER_ANI, KXP_MESSAGE_ID};
    for (LONG i = 0; i < 3; ++i) {
        VARIANT id;
        id.vt = VT_I4;
        id.lVal = kIds[i];
        // The array takes a copy of the element, so the local id can be reused for the next one.
        SafeArrayPutElement(ids, &i, &id);
    }
    VARIANT request;
    request.vt = VT_ARRAY | VT_VARIANT;
    request.parray = ids;
    VARIANT byReference;
    // The request is handed over as a reference to a VARIANT that holds the array, one step
    // further away than the array itself, so GetMany has to follow the reference before it looks
    // for the ids.
    byReference.vt = VT_BYREF | VT_VARIANT;
    byReference.pvarVal = &request;
    VARIANT values;
    // The answer has one element per id, in the order of the ids. The call succeeds although one
    // property is missing, so a caller has to look at the type of each element and not just at the
    // result.
    ASSERT_EQ(annsMessage(1)->GetMany(&byReference, &values), S_OK);
    ASSERT_EQ(values.vt, VT_ARRAY | VT_VARIANT);
    VARIANT element;
    LONG index = 0;
    SafeArrayGetElement(values.parray, &index, &element);
    EXPECT_EQ(element.vt, VT_I4);
    EXPECT_EQ(element.lVal, 2);
    index = 1;
    SafeArrayGetElement(values.parray, &index, &element);
    // A missing property keeps its place in the answer as a VT_ERROR element with the code that
    // Get would have returned, so the values after it do not move up.
    EXPECT_EQ(element.vt, VT_ERROR);
    EXPECT_EQ(element.scode, KX_E_NOT_FOUND);
    index = 2;
    SafeArrayGetElement(values.parray, &index, &element);
    // SafeArrayGetElement copies a string, so text frees the copy here, and the VariantClear below
    // frees the array with its own string.
    EXPECT_EQ(text(element.bstrVal), "MSG-N");
    VariantClear(&values);
    VARIANT notAnArray;
    notAnArray.vt = VT_I4;
    notAnArray.lVal = KXP_PRIORITY;
    EXPECT_EQ(annsMessage(1)->GetMany(&notAnArray, &values), E_INVALIDARG);
    // The request owns the array of ids. The by-reference VARIANT merely points at the request and
    // needs no clearing of its own.
    VariantClear(&request);
}

TEST_F(KxTeskTest, SendersAreMailUsersOrNotFoundForOutsideCallers)
{
    logOn();
    CKxComPtr<IKxTeskMailUser> sender;
    ASSERT_EQ(annsMessage(1)->get_Sender(&sender), S_OK);
    VARIANT alias;
    ASSERT_EQ(sender->Get(KXP_ALIAS, &alias), S_OK);
    EXPECT_EQ(text(alias.bstrVal), "bob");
    // The pointer still held bob from message 1. For a caller without a mailbox the answer is
    // KX_E_NOT_FOUND and the pointer has to come back null, so that bob is not taken for the
    // sender of message 2.
    EXPECT_EQ(annsMessage(2)->get_Sender(&sender), KX_E_NOT_FOUND);
    EXPECT_EQ(static_cast<IKxTeskMailUser*>(sender), nullptr);
    BSTR subject = nullptr;
    // A missing subject is treated differently from a missing sender: the call succeeds and the
    // string is null, so a caller has to expect a null BSTR on S_OK.
    EXPECT_EQ(annsMessage(2)->get_Subject(&subject), S_OK);
    EXPECT_EQ(subject, nullptr);
}

TEST_F(KxTeskTest, AttachmentsAndAudioListsDeliverEachPartsAudio)
{
    logOn();
    VARIANT stream;
    ASSERT_EQ(attachment(2, 2)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream), S_OK);
    ASSERT_EQ(stream.vt, VT_UNKNOWN);
    EXPECT_EQ(readAll(stream.punkVal), patternBytes(999, 3));
    VariantClear(&stream);

    CKxComPtr<IKxTeskAudioList> list;
    ASSERT_EQ(annsMessage(2)->get_AllAudioStreams(&list), S_OK);
    LONG count = 0;
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 2);
    CKxComPtr<IKxTeskAudioListEntry> entry;
    std::vector<std::vector<char>> parts;
    for (HRESULT hr = list->First(&entry); hr == S_OK; hr = list->Next(&entry)) {
        VARIANT item;
        ASSERT_EQ(entry->get_Item(&item), S_OK);
        parts.push_back(readAll(item.punkVal));
        VariantClear(&item);
    }
    // The parts come in the order of the message. The sizes lie on both sides of the reader's
    // block: 1,000 bytes end with an empty Read, 999 with a block that is one byte short.
    EXPECT_EQ(parts, (std::vector<std::vector<char>>{patternBytes(1000, 2), patternBytes(999, 3)}));

    ASSERT_EQ(annsMessage(5)->get_AllAudioStreams(&list), S_OK);
    EXPECT_EQ(list->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    // A message without audio gives a real list that is empty: count 0 and S_FALSE from First,
    // with no error on the way.
    EXPECT_EQ(list->First(&entry), S_FALSE);
}

TEST_F(KxTeskTest, StreamsFailAsTheSwitchesSay)
{
    logOn();
    struct Case
    {
        const char* name;
        const char* switchName;
        DWORD value;
        int message;
        HRESULT getStream;
        VARTYPE type;
        bool isStream;
    };
    // Message 4 is in the manifest while its audio file is not there, so the failure shows up at
    // GetStream and not during the walk. The last row runs without a switch after three that set
    // one, which shows that the loop has put things back.
    const Case kCases[] = {
        {"a missing file", nullptr, 0, 4, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), VT_EMPTY, false},
        {"GetStream fails", "GetStreamFails", 0x80030005, 1, static_cast<HRESULT>(0x80030005), VT_EMPTY, false},
        {"no stream", "NoStream", 1, 1, S_OK, VT_EMPTY, false},
        {"not a stream", "NotAStream", 1, 1, S_OK, VT_UNKNOWN, false},
        {"a stream", nullptr, 0, 1, S_OK, VT_UNKNOWN, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.switchName != nullptr) {
            // Set before GetStream, because the switches are read once in that call and copied
            // into the stream; a change made later does not reach a stream that is already open.
            ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName, c.value));
        }
        VARIANT stream;
        EXPECT_EQ(attachment(c.message, 1)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream),
                  c.getStream);
        EXPECT_EQ(stream.vt, c.type);
        if (stream.vt == VT_UNKNOWN) {
            IUnknown* answer = nullptr;
            // NotAStream is an object that does get handed out, so a caller that checks the
            // VARIANT's type alone would accept it. Asking for IStream is what tells the two
            // VT_UNKNOWN cases apart. A successful query adds a reference, released below.
            EXPECT_EQ(SUCCEEDED(stream.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&answer))),
                      c.isStream);
            if (answer != nullptr)
                answer->Release();
        }
        VariantClear(&stream);
        if (c.switchName != nullptr) {
            olvane::clearSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName);
        }
    }
}

TEST_F(KxTeskTest, APartThatIsNoRegularFileInsideTheAudioFolderIsRefusedWithoutBlocking)
{
    const std::string audio = platform::machinePath(olvane::kMessageStoreAudioFolder);
    const std::string part = audio + "/a1.wav";
    // The file really exists, inside the machine folder but outside the audio folder. Otherwise a
    // link to it could be turned down merely because its target is missing, and the hard link
    // could not be made.
    std::ofstream(m_machine.file("secret")) << "root:$6$hash:19000:0:99999:7:::";
    struct Case
    {
        const char* name;
        std::function<void()> make;
        HRESULT expected;
    };
    // Each row puts something else in place of a1.wav and names the error it must give. A link is
    // refused wherever it leads, even to another part in the same folder. The FIFO has no writer,
    // so a plain blocking open for reading would hang the test instead of failing it.
    const Case kCases[] = {
        {"a link out of the folder", [&] { std::filesystem::create_symlink(m_machine.file("secret"), part); },
         HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK)},
        {"a link to the zero device", [&] { std::filesystem::create_symlink("/dev/zero", part); },
         HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK)},
        {"a link inside the folder", [&] { std::filesystem::create_symlink(audio + "/a2a.wav", part); },
         HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK)},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); }, HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)},
        {"a directory", [&] { std::filesystem::create_directory(part); }, HRESULT_FROM_WIN32(ERROR_BAD_FILE_TYPE)},
        // A file with a second name may be a file of anywhere on the disk.
        {"a hard link to a file outside", [&] { std::filesystem::create_hard_link(m_machine.file("secret"), part); },
         HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS)},
        {"a second name of another part", [&] { std::filesystem::create_hard_link(audio + "/a2a.wav", part); },
         HRESULT_FROM_WIN32(ERROR_TOO_MANY_LINKS)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The order matters. The previous row's link, FIFO or directory has to go before the store
        // is written again, or the writing would meet it under the part's name. Then the fresh
        // a1.wav makes room for this row's object, and the log-on comes last because it opens the
        // audio folder.
        std::filesystem::remove_all(audio);
        m_store = olvane::writeSmallStore();
        std::filesystem::remove(part);
        c.make();
        logOn();
        VARIANT stream;
        EXPECT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream), c.expected);
        EXPECT_EQ(stream.vt, VT_EMPTY);
        CKxComPtr<IKxTeskAudioList> list;
        // The list comes back with S_OK although its part cannot be opened; the refusal appears
        // when the entry is asked for its stream. Both ways to the audio, attachment and list,
        // have to give the same error.
        ASSERT_EQ(annsMessage(1)->get_AllAudioStreams(&list), S_OK);
        CKxComPtr<IKxTeskAudioListEntry> entry;
        ASSERT_EQ(list->First(&entry), S_OK);
        VARIANT item;
        EXPECT_EQ(entry->get_Item(&item), c.expected);
        EXPECT_EQ(item.vt, VT_EMPTY);
    }
}

TEST_F(KxTeskTest, PartsAreOpenedBelowTheAudioFolderOfTheLogon)
{
    const std::string audio = platform::machinePath(olvane::kMessageStoreAudioFolder);
    logOn();
    // The folder swapped for a link to another folder during the run: the parts are still
    // those of the folder the log-on opened.
    std::filesystem::rename(audio, audio + ".old");
    std::filesystem::create_directories(m_machine.file("elsewhere"));
    // The other folder has a file of the same name with other content. Had the part been opened by
    // its full path, the open would have succeeded and the comparison below would show the wrong
    // bytes.
    std::ofstream(m_machine.file("elsewhere") + "/a1.wav") << "outside bytes";
    std::filesystem::create_symlink(m_machine.file("elsewhere"), audio);
    VARIANT stream;
    ASSERT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream), S_OK);
    EXPECT_EQ(readAll(stream.punkVal), patternBytes(2500, 1));
    VariantClear(&stream);

    // A log-on that finds the folder a link follows it nowhere.
    logOn();
    // The log-on itself succeeds, as does the walk to the attachment, because the manifest lies
    // outside the audio folder. The store keeps the reason why the folder did not open and answers
    // with it when a part is asked for.
    EXPECT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream),
              HRESULT_FROM_WIN32(ERROR_STOPPED_ON_SYMLINK));
    EXPECT_EQ(stream.vt, VT_EMPTY);
}

// The store changed (or damaged) under the reader: a message or mailbox of its own lists
// that it no longer holds is an error, never one without a subject, a property or parts.
TEST_F(KxTeskTest, ItemsTheStoreListedAndNoLongerHoldsAreErrors)
{
    logOn();
    // The message, the mail user and the inbox are fetched while their rows exist; after the
    // deletion they are objects over ids that the store has lost.
    CKxComPtr<IKxTeskMessage> message = annsMessage(1);
    CKxComPtr<IKxTeskMailUser> ann = annsMailUser();
    CKxComPtr<IKxTeskInbox> inbox;
    ASSERT_EQ(ann->get_Inbox(&inbox), S_OK);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(platform::machinePath(olvane::kMessageStoreManifest).c_str(), &db, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    // The dependent rows go first, parts and properties before messages and messages before their
    // mailbox. With no transaction open, each statement takes effect as it finishes, so the
    // session's next read sees the rows gone.
    ASSERT_EQ(sqlite3_exec(db,
                           "DELETE FROM AudioPart; DELETE FROM Property; DELETE FROM Message; "
                           "DELETE FROM Mailbox WHERE Alias = 'ann'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    BSTR subject = nullptr;
    EXPECT_EQ(message->get_Subject(&subject), kStoreHole);
    EXPECT_EQ(subject, nullptr);
    VARIANT value;
    // The property row is gone as well, so KX_E_NOT_FOUND would look plausible here. That code is
    // kept for a message that exists and lacks the property.
    EXPECT_EQ(message->Get(KXP_PRIORITY, &value), kStoreHole);
    CKxComPtr<IKxTeskAudioList> list;
    EXPECT_EQ(message->get_AllAudioStreams(&list), kStoreHole);
    CKxComPtr<IKxTeskAttachments> attachments;
    EXPECT_EQ(message->get_Attachments(&attachments), kStoreHole);
    CKxComPtr<IKxTeskMailUser> sender;
    EXPECT_EQ(message->get_Sender(&sender), kStoreHole);
    EXPECT_EQ(ann->Get(KXP_ALIAS, &value), kStoreHole);
    BSTR name = nullptr;
    EXPECT_EQ(ann->get_DisplayName(&name), kStoreHole);
    EXPECT_EQ(name, nullptr);
    LONG count = -1;
    EXPECT_EQ(inbox->get_Count(&count), kStoreHole) << "no empty inbox";
    // An out value is set on success alone, so the -1 must still be there.
    EXPECT_EQ(count, -1);
    CKxComPtr<IKxTeskIterator> all;
    EXPECT_EQ(inbox->get_All(&all), kStoreHole);
}

// Texts come no longer than the programs keep plus one character, whatever the store
// holds, and a part's name too long to be a name is refused, never cut.
TEST_F(KxTeskTest, TextsAreHandedOutAsFarAsTheProgramsKeepThemAndLongPartNamesAreRefused)
{
    const size_t kept = kMaxStoreTextChars;
    // 4,097 letters and the four of the extension make 4,101 bytes, five more than the longest
    // name the store opens.
    const std::string longName = std::string(olvane::kMaxPartNameBytes + 1, 'n') + ".wav";
    std::string wide; // four bytes of UTF-8 each, two UTF-16 characters
    for (size_t i = 0; i < kept; ++i)
        wide += "\xF0\x9F\x8E\xB5";
    {
        // The writer lives in a block of its own so that it is gone before the log-on. The audio
        // files written in SetUp stay where they are, which is why a1.wav can serve as the second
        // part.
        demo::MessageStoreWriter writer(platform::machinePath(olvane::kMessageStoreManifest));
        const int64_t ann = writer.addMailbox({0, "ann", "DIR-ANN-0001", std::string(1000000, 'd'), 1});
        writer.addMessage(ann, std::nullopt, std::string(1000000, 's'),
                          {{KXP_MESSAGE_ID, std::string(300000, 'i')}, {KXP_CALLER_ANI, wide}},
                          {{longName}, {"a1.wav"}});
        writer.addMessage(ann, std::nullopt, std::string(kept, 'e'), {{KXP_MESSAGE_ID, std::string("short")}}, {});
        writer.commit();
    }
    logOn();
    // Measures the string by its length prefix and then frees it, so each BSTR can be measured
    // once. A null string counts as 0 and fails the comparisons below.
    const auto length = [](BSTR b) {
        const size_t n = SysStringLen(b);
        SysFreeString(b);
        return n;
    };
    BSTR subject = nullptr;
    ASSERT_EQ(annsMessage(1)->get_Subject(&subject), S_OK);
    // The one character beyond the limit is the sign that the text was longer: a reader that gets
    // kept + 1 characters knows that it must cut, and one that gets exactly kept, as from message
    // 2, has the whole text.
    EXPECT_EQ(length(subject), kept + 1);
    ASSERT_EQ(annsMessage(2)->get_Subject(&subject), S_OK);
    EXPECT_EQ(length(subject), kept) << "a text as long as the programs keep comes whole";
    VARIANT id;
    ASSERT_EQ(annsMessage(1)->Get(KXP_MESSAGE_ID, &id), S_OK);
    EXPECT_EQ(length(id.bstrVal), kept + 1);
    VARIANT ani;
    ASSERT_EQ(annsMessage(1)->Get(KXP_CALLER_ANI, &ani), S_OK);
    const std::u16string caller(ani.bstrVal, SysStringLen(ani.bstrVal));
    SysFreeString(ani.bstrVal);
    // The value has 2 * kept UTF-16 units, far over the limit, and each of its characters takes
    // two. If the limit falls between the two halves of a pair, the text has to end one unit
    // earlier, so the test asks for an even length and not for an exact one.
    EXPECT_LE(caller.size(), kept + 1);
    EXPECT_EQ(caller.size() % 2, 0u) << "no character cut in half";
    BSTR name = nullptr;
    ASSERT_EQ(annsMailUser()->get_DisplayName(&name), S_OK);
    EXPECT_EQ(length(name), kept + 1);

    CKxComPtr<IKxTeskAudioList> list;
    ASSERT_EQ(annsMessage(1)->get_AllAudioStreams(&list), S_OK);
    CKxComPtr<IKxTeskAudioListEntry> entry;
    ASSERT_EQ(list->First(&entry), S_OK);
    VARIANT item;
    EXPECT_EQ(entry->get_Item(&item), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    BSTR key = nullptr;
    ASSERT_EQ(entry->get_Key(&key), S_OK);
    // The refused part still has a key, the first 4,096 bytes of its name, so that it can be named
    // in a message. The name is plain ASCII, so bytes and characters count the same.
    EXPECT_EQ(length(key), olvane::kMaxPartNameBytes);
    // A refused part does not end the list: the next entry is reached and read as usual.
    ASSERT_EQ(list->Next(&entry), S_OK);
    ASSERT_EQ(entry->get_Item(&item), S_OK);
    EXPECT_EQ(readAll(item.punkVal), patternBytes(2500, 1));
    VariantClear(&item);
}

// A value of another kind than its id's comes as the store holds it, so that a reader can
// say what is wrong instead of taking it for a property the message lacks.
TEST_F(KxTeskTest, AValueOfAnotherKindThanItsIdComesAsTheStoreHoldsIt)
{
    {
        demo::MessageStoreWriter writer(platform::machinePath(olvane::kMessageStoreManifest));
        const int64_t ann = writer.addMailbox({0, "ann", "DIR-ANN-0001", std::nullopt, 1});
        writer.addMessage(ann, std::nullopt, std::string("dates"),
                          {{KXP_ARRIVAL_TIME, int64_t{46000}},
                           {KXP_PRIORITY, std::string("urgent")},
                           {KXP_SENSITIVITY, int64_t{1} << 40},
                           {KXP_CALLER_ANI, 5551234.0}},
                          {});
        writer.addMessage(ann, std::nullopt, std::string("text"), {{KXP_ARRIVAL_TIME, std::string("yesterday")}}, {});
        writer.commit();
    }
    logOn();
    struct Case
    {
        int message;
        KxPropId id;
        VARTYPE type;
    };
    // An integer under a date id comes as VT_I4 and a real under a text id as VT_R8. The
    // sensitivity is 1 << 40 = 1,099,511,627,776, too large for the 32 bits of VT_I4, so it comes
    // as VT_R8 as well. Each of these reads is S_OK, so a caller has to check the type before it
    // uses the value.
    const Case kCases[] = {
        {1, KXP_ARRIVAL_TIME, VT_I4}, {1, KXP_PRIORITY, VT_BSTR},     {1, KXP_SENSITIVITY, VT_R8},
        {1, KXP_CALLER_ANI, VT_R8},   {2, KXP_ARRIVAL_TIME, VT_BSTR},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        VARIANT value;
        ASSERT_EQ(annsMessage(c.message)->Get(c.id, &value), S_OK);
        EXPECT_EQ(value.vt, c.type);
        VariantClear(&value);
    }
}

// The server writes its store while the suite reads it: a lock held for a while is waited
// for, at the log-on and at a read.
TEST_F(KxTeskTest, ALockTheServerHoldsForAWhileIsWaitedFor)
{
    // Takes the lock on the calling thread, before it returns, so that the lock is certainly held
    // when the test starts its read; the new thread just waits and commits. The handle is kept on
    // the heap because the thread still needs it after this function has returned.
    const auto holdLock = [](std::chrono::milliseconds howLong) {
        auto* db = new sqlite3*(nullptr);
        EXPECT_EQ(sqlite3_open_v2(platform::machinePath(olvane::kMessageStoreManifest).c_str(), db,
                                  SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(*db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        return std::thread([db, howLong] {
            std::this_thread::sleep_for(howLong);
            sqlite3_exec(*db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(*db);
            delete db;
        });
    };
    // 700 ms is well inside the 5 s that a read waits, so the log-on is delayed and does not fail
    // with a sharing violation.
    std::thread writer = holdLock(std::chrono::milliseconds(700));
    logOn();
    // The thread has to be joined before the variable is given another one: assigning to a
    // std::thread that is still joinable ends the process.
    writer.join();
    // Fetched while no lock is held, so that the wait further down falls on the read of the
    // subject alone.
    CKxComPtr<IKxTeskMessage> message = annsMessage(1);
    writer = holdLock(std::chrono::milliseconds(700));
    BSTR subject = nullptr;
    EXPECT_EQ(message->get_Subject(&subject), S_OK);
    EXPECT_EQ(text(subject), "Call me");
    writer.join();
}

TEST_F(KxTeskTest, APartIsReadAsFarAsItsSizeWhenOpened)
{
    logOn();
    VARIANT stream;
    ASSERT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream), S_OK);
    // The file grows from 2,500 to 7,500 bytes while the stream is open. The temporary ofstream is
    // closed at the end of this statement, so the added bytes are in the file before the first
    // Read.
    std::ofstream(platform::machinePath(olvane::kMessageStoreAudioFolder) + "/a1.wav", std::ios::app)
        << std::string(5000, 'g');
    EXPECT_EQ(readAll(stream.punkVal), patternBytes(2500, 1));
    VariantClear(&stream);
}

TEST_F(KxTeskTest, AReadErrorStopsTheStreamAfterTheBytesAllowed)
{
    logOn();
    ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, "ReadFailsAfter", 1500));
    VARIANT stream;
    ASSERT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_READONLY, KXP_ATTACH_STREAM, &stream), S_OK);
    HRESULT last = S_OK;
    const std::vector<char> bytes = readAll(stream.punkVal, &last);
    // 1,000 bytes, then the 500 left before the limit with the failure.
    EXPECT_EQ(bytes, patternBytes(1500, 1));
    EXPECT_EQ(last, STG_E_READFAULT);
    CKxComPtr<IStream> direct;
    ASSERT_EQ(stream.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&direct)), S_OK);
    char block[10];
    // Starts at 99 so that the 0 below must have been written by Read.
    ULONG read = 99;
    // The count of delivered bytes belongs to the stream object, which is the one readAll used,
    // and stands at 1,500. Ten more would reach past the limit, the request is cut to 0 bytes, and
    // the failure repeats without touching the file.
    EXPECT_EQ(direct->Read(block, sizeof block, &read), STG_E_READFAULT);
    EXPECT_EQ(read, 0u);
    VariantClear(&stream);
}

TEST_F(KxTeskTest, ANewStreamReplacesTheAudioOnlyOnCommit)
{
    logOn();
    // The run without Commit comes first, because the run with it leaves a1.wav changed, and the
    // first comparison needs the original 2,500 bytes.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        VARIANT v;
        ASSERT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_NEW, KXP_ATTACH_STREAM, &v), S_OK);
        CKxComPtr<IStream> stream;
        ASSERT_EQ(v.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
        ULONG written = 0;
        EXPECT_EQ(stream->Write("new audio", 9, &written), S_OK);
        EXPECT_EQ(written, 9u);
        if (commit) {
            EXPECT_EQ(stream->Commit(0), S_OK);
        }
        // Both the pointer and the VARIANT hold the stream. When the last reference goes, a stream
        // that was not committed deletes its temporary file; after a Commit the temporary has
        // already been renamed over the audio file.
        stream.Release();
        VariantClear(&v);
        std::ifstream in(olvane::audioFilePath("a1.wav"), std::ios::binary);
        const std::vector<char> now{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::vector<char> expected =
            commit ? std::vector<char>{'n', 'e', 'w', ' ', 'a', 'u', 'd', 'i', 'o'} : patternBytes(2500, 1);
        EXPECT_EQ(now, expected);
    }
    ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, "ShortWrites", 1));
    VARIANT v;
    ASSERT_EQ(attachment(1, 1)->GetStream(KXOBJECTACCESSTYPE_NEW, KXP_ATTACH_STREAM, &v), S_OK);
    CKxComPtr<IStream> stream;
    ASSERT_EQ(v.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
    ULONG written = 0;
    // A short write is a success: S_OK with 4 of 5 bytes taken. A writer that looks at the result
    // alone would lose the last byte, so it has to compare the count.
    EXPECT_EQ(stream->Write("12345", 5, &written), S_OK);
    EXPECT_EQ(written, 4u);
    VariantClear(&v);
}

TEST_F(KxTeskTest, TheSessionNeedsItsLogonAndHasAMailUserOfItsOwn)
{
    CKxComPtr<IKxTeskQmComponent> component;
    // Here the object is asked for through its component interface first, and the manager
    // interface is then queried from that same object.
    ASSERT_EQ(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                               IID_IKxTeskQmComponent, reinterpret_cast<void**>(&component)),
              S_OK);
    EXPECT_EQ(component->Initialize(0), S_OK);
    CKxComPtr<IKxTeskManager> manager;
    ASSERT_EQ(component->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(&manager)), S_OK);
    EXPECT_EQ(manager->Initialize(nullptr), S_OK);
    ASSERT_EQ(manager->CreateTeskSession(&m_session), S_OK);
    CKxComPtr<IKxTeskDirectory> directory;
    // A session that has not logged on refuses with E_UNEXPECTED, and a failed log-on leaves it in
    // the same state, as the damaged store tests check.
    EXPECT_EQ(m_session->GetDirectory(0, &directory), E_UNEXPECTED);

    ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, "LogonFails", 0x80040111));
    EXPECT_EQ(m_session->Logon(), static_cast<HRESULT>(0x80040111));
    // A value of 0 means no failure, so writing it has the effect of taking the switch away. The
    // same session must then be able to log on: the earlier failure does not use it up.
    ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, "LogonFails", 0));
    EXPECT_EQ(m_session->LogonEx(7), S_OK);

    CKxComPtr<IKxTeskMailUser> self;
    ASSERT_EQ(m_session->get_CurrentUser(&self), S_OK);
    ASSERT_NE(static_cast<IKxTeskMailUser*>(self), nullptr);
    CKxComPtr<IKxTeskMessage> message;
    ASSERT_EQ(self->CreateMessage(&message), S_OK);
    VARIANT value;
    // A message just created has no properties, so this is KX_E_NOT_FOUND and not kStoreHole,
    // which is for a message the store listed and lost.
    EXPECT_EQ(message->Get(KXP_PRIORITY, &value), KX_E_NOT_FOUND);

    ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, "NoCurrentUser", 1));
    // The absence of a user is reported as S_OK with a null pointer, in place of the user the
    // pointer held before. A caller has to test the pointer as well as the result.
    EXPECT_EQ(m_session->get_CurrentUser(&self), S_OK);
    EXPECT_EQ(static_cast<IKxTeskMailUser*>(self), nullptr);
}

TEST(KxTeskStoreTest, ALogonWithoutAStoreFindsNoFile)
{
    platform::TempMachineFolder machine;
    HRESULT hr = S_OK;
    // No store has been written in this folder. The missing file has an error of its own, distinct
    // from the ERROR_BADDB of a manifest that is there and cannot be used.
    EXPECT_EQ(olvane::MessageStore::open(&hr), nullptr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(KxTeskStoreTest, APartNamedOutsideTheAudioFolderHasNoPath)
{
    platform::TempMachineFolder machine;
    olvane::writeSmallStore();
    HRESULT hr = S_OK;
    auto store = olvane::MessageStore::open(&hr);
    ASSERT_NE(store, nullptr);
    // In the third name the first .. merely undoes the step into a, and the second one leaves the
    // folder, so looking at the start of the name would not be enough. An empty name would mean
    // the folder itself.
    for (const char* name : {"../Manifest.db", "/etc/passwd", "a/../../x.wav", ""})
        EXPECT_EQ(store->audioPath({name}), "") << name;
    EXPECT_EQ(store->audioPath({"sub/a.wav"}), olvane::audioFilePath("sub/a.wav"));
}

// A message's properties read together answer each id as its own read would: a NULL is
// a property the message lacks, a value too long to be read whole leaves the
// others as they are held, and a message the store no longer holds is a hole.
TEST(KxTeskStoreTest, PropertiesReadTogetherAnswerAsEachReadAlone)
{
    platform::TempMachineFolder machine;
    const std::string manifest = platform::machinePath(olvane::kMessageStoreManifest);
    {
        demo::MessageStoreWriter writer(manifest);
        const int64_t ann = writer.addMailbox({0, "ann", "DIR-ANN-0001", std::nullopt, 1});
        writer.addMessage(ann, std::nullopt, std::string("plain"),
                          {{KXP_PRIORITY, int64_t{2}}, {KXP_CALLER_ANI, std::string("5551234")}}, {});
        writer.addMessage(
            ann, std::nullopt, std::string("long"),
            {{KXP_MESSAGE_ID, std::string(300000, 'i')}, {KXP_PRIORITY, int64_t{1}}, {KXP_ARRIVAL_TIME, 46000.5}}, {});
        writer.commit();
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(manifest.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The row is put in with SQLite directly, on the first message, to get a property that is
    // present with the value NULL.
    const std::string null =
        "INSERT INTO Property (MessageID, PropID, Value) VALUES (1, " + std::to_string(KXP_SENSITIVITY) + ", NULL)";
    ASSERT_EQ(sqlite3_exec(db, null.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);

    HRESULT hr = S_OK;
    auto store = olvane::MessageStore::open(&hr);
    ASSERT_NE(store, nullptr);
    // KXP_READ is in neither message, which covers an id without a row beside KXP_SENSITIVITY,
    // whose row in message 1 holds NULL. Both have to come out as not found in both ways of
    // reading.
    const LONG kIds[] = {KXP_PRIORITY, KXP_CALLER_ANI, KXP_SENSITIVITY, KXP_MESSAGE_ID, KXP_ARRIVAL_TIME, KXP_READ};
    for (const int64_t message : {1, 2}) {
        std::vector<olvane::HeldProperty> held;
        ASSERT_EQ(store->messageProperties(message, &held), S_OK);
        for (const LONG id : kIds) {
            SCOPED_TRACE(std::to_string(message) + "/" + std::to_string(id));
            // Zeroed, so that the whole value compares whatever its type's width.
            VARIANT alone;
            std::memset(&alone, 0, sizeof alone);
            const HRESULT aloneHr = store->messageProperty(message, id, &alone);
            VARIANT together;
            std::memset(&together, 0, sizeof together);
            // This stands when the id is not among the properties read together, the same answer
            // that a read of that id alone gives. The loop relies on each id being listed once;
            // with duplicates the last row would win and its predecessor's string would leak.
            HRESULT togetherHr = KX_E_NOT_FOUND;
            for (const olvane::HeldProperty& property : held)
                if (property.id == id)
                    togetherHr = olvane::heldPropertyToVariant(property, &together);
            EXPECT_EQ(togetherHr, aloneHr);
            EXPECT_EQ(together.vt, alone.vt);
            // The two reads make separate strings, so the contents are compared and not the
            // pointers. Numbers and dates are compared as the eight bytes of llVal, which takes in
            // the narrower types because the rest was zeroed.
            if (alone.vt == VT_BSTR) {
                EXPECT_EQ(std::u16string(together.bstrVal, SysStringLen(together.bstrVal)),
                          std::u16string(alone.bstrVal, SysStringLen(alone.bstrVal)));
            } else if (alone.vt != VT_EMPTY) {
                EXPECT_EQ(std::memcmp(&together.llVal, &alone.llVal, sizeof alone.llVal), 0);
            }
            VariantClear(&alone);
            VariantClear(&together);
        }
    }
    std::vector<olvane::HeldProperty> none;
    EXPECT_EQ(store->messageProperties(99, &none), kStoreHole);
}

// The system's SQLite file layer, with one difference: while armed, every read of a
// store manifest fails, as a disk that can no longer be read does. It stands as the
// process's default file layer, so the store of the server library loaded into this test
// reads its manifest through it.
class ManifestReadFault
{
public:
    // Makes the layer the default; only manifests opened afterwards read through it.
    static void install()
    {
        // A static local, so this runs once per process. A second run would find this layer as the
        // default, save it as its own base, and then open would call itself without end.
        static const bool installed = [] {
            s_base = sqlite3_vfs_find(nullptr);
            // The copy takes over the base layer's functions and its size of a file object, so the
            // base can go on working on the files opened through this one. Just the name and the
            // open function differ.
            s_layer = *s_base;
            s_layer.zName = "manifest-read-fault";
            // The copied link belongs to the base layer's place in SQLite's list; registering
            // gives the copy its own.
            s_layer.pNext = nullptr;
            s_layer.xOpen = &open;
            return sqlite3_vfs_register(&s_layer, 1) == SQLITE_OK;
        }();
        ASSERT_TRUE(installed);
    }
    static void arm(bool armed)
    {
        // Disarming installs the layer too, so a TearDown may call this even when its test did not
        // use the fault.
        install();
        s_armed = armed;
    }

private:
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        const int rc = s_base->xOpen(s_base, name, file, flags, outFlags);
        // The name can be null for a temporary file. Comparing the end of the path picks out the
        // manifest in whatever machine folder the test has, and leaves its journal, which has a
        // longer name, to the system's layer.
        if (rc == SQLITE_OK && name != nullptr && file->pMethods != nullptr &&
            std::string_view(name).ends_with(olvane::kMessageStoreManifest)) {
            // The table of methods is shared by other files of the base layer, so it is copied and
            // the manifest's file object pointed at the copy; changing the table itself would make
            // their reads fail too. The original read function is kept for the time the fault is
            // not armed.
            s_file = *file->pMethods;
            s_read = file->pMethods->xRead;
            s_file.xRead = &read;
            file->pMethods = &s_file;
        }
        return rc;
    }
    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
    {
        // The flag is looked at on each read and not at open, so a manifest that a session has
        // long had open starts to fail as soon as the fault is armed.
        return s_armed ? SQLITE_IOERR_READ : s_read(file, buffer, amount, offset);
    }

    static inline sqlite3_vfs* s_base = nullptr;
    static inline sqlite3_vfs s_layer{};
    static inline sqlite3_io_methods s_file{};
    static inline int (*s_read)(sqlite3_file*, void*, int, sqlite3_int64) = nullptr;
    static inline std::atomic<bool> s_armed{false};
};

// One way to make the manifest unreadable, and the error the log-on must then give. The function
// damages the store of the running test and returns false when it could not, which stops the test
// before it can draw a conclusion from an intact store.
struct StoreDamage
{
    const char* name;
    std::function<bool()> damage;
    bool superuserReadsIt; // the damage keeps out every user but the superuser
    HRESULT logon;
};

// GoogleTest finds this function through the namespace of StoreDamage and prints the parameter by
// its name; without it a failure would show the bytes of the struct.
void PrintTo(const StoreDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

class KxTeskDamagedStoreTest : public KxTeskTest, public ::testing::WithParamInterface<StoreDamage>
{
protected:
    void TearDown() override
    {
        // The fault is one flag for the whole process, so it has to be off before the next test
        // opens its store. TearDown runs after a failed assertion as well, which a line at the end
        // of the test body would not.
        ManifestReadFault::arm(false);
        KxTeskTest::TearDown();
    }
};

bool damage(olvane::ManifestDamage how)
{
    // The path is worked out at the call, when the test's machine folder is in place.
    return olvane::damageManifest(platform::machinePath(olvane::kMessageStoreManifest), how);
}

// The entries hold functions and not results because this table is built before a test, and with
// it a machine folder, exists. ReadFault leaves the file intact and makes its reads fail, hence a
// read fault and not a damaged database.
const StoreDamage kStoreDamages[] = {
    {"RandomBytes", [] { return damage(olvane::ManifestDamage::RandomBytes); }, false, HRESULT_FROM_WIN32(ERROR_BADDB)},
    {"CutInHalf", [] { return damage(olvane::ManifestDamage::CutInHalf); }, false, HRESULT_FROM_WIN32(ERROR_BADDB)},
    {"TableMissing", [] { return damage(olvane::ManifestDamage::TableMissing); }, false,
     HRESULT_FROM_WIN32(ERROR_BADDB)},
    {"Unreadable", [] { return damage(olvane::ManifestDamage::Unreadable); }, true, E_ACCESSDENIED},
    {"ReadFault", [] { return ManifestReadFault::arm(true), true; }, false, STG_E_READFAULT},
    // Damage beyond what the log-on's own reads touch is found there all the same: the
    // log-on checks the whole file, so no damaged page is later read as an empty value.
    {"MessagesUnreadable", [] { return damage(olvane::ManifestDamage::MessagesUnreadable); }, false,
     HRESULT_FROM_WIN32(ERROR_BADDB)},
    {"MessageRowsZeroed", [] { return damage(olvane::ManifestDamage::MessageRowsZeroed); }, false,
     HRESULT_FROM_WIN32(ERROR_BADDB)},
    {"PropertyRowsZeroed", [] { return damage(olvane::ManifestDamage::PropertyRowsZeroed); }, false,
     HRESULT_FROM_WIN32(ERROR_BADDB)},
};

// A damaged store is refused at the log-on with its error: never an empty store.
TEST_P(KxTeskDamagedStoreTest, AStoreThatCannotBeReadAnswersItsError)
{
    const StoreDamage& d = GetParam();
    // Taking away the permissions does not stop the superuser, for whom the log-on would succeed
    // and the expectation would fail for no fault of the store.
    if (d.superuserReadsIt && geteuid() == 0)
        GTEST_SKIP() << "the superuser reads any file";
    ASSERT_TRUE(d.damage());
    CKxComPtr<IKxTeskManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKxTeskManager,
                               reinterpret_cast<void**>(&manager)),
              S_OK);
    ASSERT_EQ(manager->CreateTeskSession(&m_session), S_OK);
    // The steps of logOn are spelled out here because that helper insists on S_OK.
    ASSERT_EQ(m_session->Logon(), d.logon);
    CKxComPtr<IKxTeskDirectory> directory;
    EXPECT_EQ(m_session->GetDirectory(0, &directory), E_UNEXPECTED);
}

// The names become part of the test names, so an entry added to the table needs a unique one made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Damages, KxTeskDamagedStoreTest, ::testing::ValuesIn(kStoreDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the store can no longer be read, every member that reads it answers the fault:
// no list comes back empty, no count 0, no property "not there".
TEST_F(KxTeskTest, EveryReadOfAStoreThatFailsAnswersTheFault)
{
    // Installed before the log-on, since a manifest opened earlier would bypass the layer, but not
    // yet armed, so that the log-on and the preparations below can still read the store.
    ManifestReadFault::install();
    logOn();
    CKxComPtr<IKxTeskDirectory> directory;
    CKxComPtr<IKxTeskMailUsers> users;
    ASSERT_EQ(m_session->GetDirectory(0, &directory), S_OK);
    ASSERT_EQ(directory->get_MailUsers(&users), S_OK);
    // The objects are made and the filters set while reads succeed, so that in the table below
    // each failure comes from the call it names and not from the way there.
    CKxComPtr<IKxTeskIterator> typed = subscribers();
    VARIANT subscriberType;
    subscriberType.vt = VT_I2;
    subscriberType.iVal = 1;
    ASSERT_EQ(typed->SimpleFilter(KXP_SUBSCRIBER_TYPE, KX_FILTER_EQUAL, &subscriberType), S_OK);
    CKxComPtr<IKxTeskMailUser> ann = annsMailUser();
    CKxComPtr<IKxTeskInbox> inbox;
    ASSERT_EQ(ann->get_Inbox(&inbox), S_OK);
    CKxComPtr<IKxTeskIterator> voiceMails = annsMessages();
    VARIANT folder;
    folder.vt = VT_I4;
    folder.lVal = KX_SEARCH_FOLDER_NewVoiceFilter;
    ASSERT_EQ(voiceMails->SimpleFilter(KXP_SEARCH_FOLDER, KX_FILTER_EQUAL, &folder), S_OK);
    CKxComPtr<IKxTeskMessage> message = annsMessage(1);
    CKxVariantArray request(2);
    request.ElementAt(0).vt = VT_I4;
    request.ElementAt(0).lVal = KXP_PRIORITY;
    request.ElementAt(1).vt = VT_I4;
    request.ElementAt(1).lVal = KXP_CALLER_ANI;

    ManifestReadFault::arm(true);
    struct Call
    {
        const char* name;
        std::function<HRESULT()> call;
    };
    // Each call has out values of its own, so that nothing is left over from the one before. The
    // lambdas refer to the objects above and are run within this test.
    const Call kCalls[] = {
        {"session get_CurrentUser",
         [&] {
             CKxComPtr<IKxTeskMailUser> user;
             return m_session->get_CurrentUser(&user);
         }},
        {"mail users get_Subscribers",
         [&] {
             CKxComPtr<IKxTeskIterator> all;
             return users->get_Subscribers(&all);
         }},
        {"mail users FindByAlias",
         [&] {
             CKxComPtr<IKxTeskIterator> found;
             return users->FindByAlias(const_cast<BSTR>(u"bob"), &found);
         }},
        {"filtered mail users get_Count",
         [&] {
             LONG count = 0;
             return typed->get_Count(&count);
         }},
        {"filtered mail users First",
         [&] {
             CKxComPtr<IKxTeskPropertyManager> next;
             return typed->First(&next);
         }},
        {"mail user Get",
         [&] {
             VARIANT v;
             return ann->Get(KXP_ALIAS, &v);
         }},
        {"mail user get_DisplayName",
         [&] {
             BSTR name = nullptr;
             return ann->get_DisplayName(&name);
         }},
        {"inbox get_Count",
         [&] {
             LONG count = 0;
             return inbox->get_Count(&count);
         }},
        {"inbox get_All",
         [&] {
             CKxComPtr<IKxTeskIterator> all;
             return inbox->get_All(&all);
         }},
        {"filtered messages First",
         [&] {
             CKxComPtr<IKxTeskPropertyManager> next;
             return voiceMails->First(&next);
         }},
        {"message Get",
         [&] {
             VARIANT v;
             return message->Get(KXP_PRIORITY, &v);
         }},
        {"message GetMany",
         [&] {
             CKxVariantArray values;
             // With a store that cannot be read the whole call fails. A VT_ERROR element inside a
             // successful answer is for a property that the message lacks.
             return message->GetMany(request.GetVariant(), values.GetOutVariant());
         }},
        {"message get_Subject",
         [&] {
             BSTR subject = nullptr;
             return message->get_Subject(&subject);
         }},
        {"message get_Sender",
         [&] {
             CKxComPtr<IKxTeskMailUser> sender;
             return message->get_Sender(&sender);
         }},
        {"message get_Attachments",
         [&] {
             CKxComPtr<IKxTeskAttachments> parts;
             return message->get_Attachments(&parts);
         }},
        {"message get_AllAudioStreams",
         [&] {
             CKxComPtr<IKxTeskAudioList> list;
             return message->get_AllAudioStreams(&list);
         }},
    };
    for (const Call& c : kCalls)
        EXPECT_EQ(c.call(), STG_E_READFAULT) << c.name;
    // The expectations in the loop do not leave the test when they fail, so this line is reached
    // and the process-wide fault does not carry over into the next test.
    ManifestReadFault::arm(false);
}

} // namespace
