// StreamAid registered by regsvr32 and created by class id and ProgID: copies in blocks
// of 1,000 bytes between files and stream properties, of a property manager of the test
// (to count the blocks) and of the stand-in data-object layer (with its failure
// switches); no failure leaves a file under the target's name.

#include "StreamAid/IKxStreamAider.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxString.h"
#include "platform/com/ComModule.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/Stream.h"
#include "platform/eventlog/EventLog.h"
#include "platform/ole/Guid.h"
#include "platform/olvane/KxTeskObject.h"
#include "platform/olvane/KxTeskStream.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/VtableSlot.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using olvane::patternBytes;

// Reads in binary so no byte is translated. A path that cannot be opened gives an empty vector,
// just as an empty file does, so a test that must tell the two apart also looks at folderContent.
std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A stream over bytes that records the size of each Read asked for.
class CountingStream : public platform::ComObjectBase<IStream>
{
public:
    CountingStream(std::vector<char> bytes, bool falseAtEnd) : m_bytes(std::move(bytes)), m_falseAtEnd(falseAtEnd) {}

    // Serves the next bytes from m_position. pcbRead is written without a test for null, so a
    // caller has to pass one.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        // Recorded before any byte is copied, so a last read that finds nothing left is counted
        // too.
        m_requests.push_back(cb);
        const size_t n = std::min<size_t>(cb, m_bytes.size() - m_position);
        // An empty vector may have a null data pointer, which memcpy must not be given even for a
        // length of zero.
        if (n > 0)
            std::memcpy(pv, m_bytes.data() + m_position, n);
        m_position += n;
        *pcbRead = static_cast<ULONG>(n);
        // A short read is the end of the data. With m_falseAtEnd it answers S_FALSE, otherwise
        // S_OK, and then only the byte count tells the copier to stop. Of 2,500 bytes asked for in
        // thousands, the third read gives 500 and is the short one.
        return n < cb && m_falseAtEnd ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // Commit succeeds, unlike the other calls beside Read, so a copier that commits is not stopped
    // by this stream.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    std::vector<ULONG> m_requests;

protected:
    // Other interface ids get null.
    void* answers(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IStream ? static_cast<IStream*>(this) : nullptr;
    }

private:
    std::vector<char> m_bytes;
    bool m_falseAtEnd;
    size_t m_position = 0;
};

// A property manager whose one stream is the given stream, or whose GetStream throws.
class TestPropertyManager : public olvane::TeskPropertyObject<IKxTeskPropertyManager>
{
public:
    // The pointer is kept without a reference, so the stream must outlive the manager. The tests
    // release the manager first and the stream after it.
    explicit TestPropertyManager(IStream* stream) : m_stream(stream) {}

    int m_throw = 0; // 1: an HRESULT, 2: another exception

protected:
    KxTeskObjectType type() const override { return KXTESKOBJECTTYPE_ATTACHMENT; }
    bool answersOwn(REFIID) const override { return false; }
    // No plain property exists here, so a copy can get its data through stream() alone.
    HRESULT property(KxPropId, VARIANT*) override { return KX_E_NOT_FOUND; }
    // The access type and property id are ignored: any request gets the same stream, or the
    // exception chosen by m_throw. The throw comes before value is touched, so the caller's
    // VARIANT stays as it was.
    HRESULT stream(KxObjectAccessType, KxPropId, VARIANT* value) override
    {
        if (m_throw == 1)
            throw E_OUTOFMEMORY;
        if (m_throw == 2)
            throw std::runtime_error("broken");
        value->vt = VT_UNKNOWN;
        value->punkVal = m_stream;
        // The VARIANT carries a reference of its own, which its receiver gives back. Without this
        // AddRef that release would use up the test's reference, and the Release at the end of the
        // test would hit a dead object.
        m_stream->AddRef();
        return S_OK;
    }

private:
    IStream* m_stream;
};

// Each test runs in a temporary machine of its own, with StreamAid and the Tesk manager
// registered, the small store written and an empty folder for the target file. The order in SetUp
// matters: COM first, then the registrations, because CoCreateInstance finds the class through
// them.
class KxStreamAiderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_OK and not S_FALSE: COM must not still be initialized on this thread from an earlier
        // test.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        ASSERT_TRUE(olvane::registerProgramLibrary("StreamAid.so"));
        ASSERT_TRUE(olvane::registerProgramLibrary("KxTeskManager.so"));
        olvane::writeSmallStore();
        ASSERT_EQ(CoCreateInstance(CLSID_KxStreamAider, nullptr, CLSCTX_INPROC_SERVER, IID_IKxStreamAider,
                                   reinterpret_cast<void**>(&m_aider)),
                  S_OK);
        m_folder = m_machine.file("TMP_Msg");
        std::filesystem::create_directory(m_folder);
        m_target = m_folder + "/VELKAR_temp_Message.WAV";
        // A BSTR made once and lent to the calls. TearDown frees it, and SysFreeString accepts
        // null if SetUp stopped before this line.
        m_name = SysAllocString(platform::utf8ToUtf16(m_target).c_str());
    }
    void TearDown() override
    {
        SysFreeString(m_name);
        // Both pointers are emptied before the libraries may be unloaded and COM is closed. Left
        // to the fixture's destructor, their Release would call into code that might be gone.
        m_session.Release();
        m_aider.Release();
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // The attachment of message n of ann's mailbox in the small store (its first part).
    CKxComPtr<IKxTeskPropertyManager> attachment(int n)
    {
        // The session is opened and logged on at the first call and then kept, so a test can ask
        // for several attachments under one logon.
        if (m_session == nullptr) {
            CKxComPtr<IKxTeskManager> manager;
            // EXPECT and not ASSERT throughout this method, because an ASSERT returns without a
            // value and so compiles only in a void function.
            EXPECT_EQ(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER, IID_IKxTeskManager,
                                       reinterpret_cast<void**>(&manager)),
                      S_OK);
            EXPECT_EQ(manager->CreateTeskSession(&m_session), S_OK);
            EXPECT_EQ(m_session->Logon(), S_OK);
        }
        CKxComPtr<IKxTeskMailUser> ann;
        CKxComPtr<IKxTeskInbox> inbox;
        CKxComPtr<IKxTeskIterator> messages;
        CKxComPtr<IKxTeskPropertyManager> item;
        CKxComPtr<IKxTeskAttachments> attachments;
        CKxComPtr<IKxTeskIterator> parts;
        EXPECT_EQ(m_session->get_CurrentUser(&ann), S_OK);
        EXPECT_EQ(ann->get_Inbox(&inbox), S_OK);
        EXPECT_EQ(inbox->get_All(&messages), S_OK);
        EXPECT_EQ(messages->First(&item), S_OK);
        // First already gave message 1, so n - 1 steps remain: for message 4, Next runs three
        // times.
        for (int i = 1; i < n; ++i)
            EXPECT_EQ(messages->Next(&item), S_OK);
        CKxComPtr<IKxTeskMessage> message;
        EXPECT_EQ(item->QueryInterface(IID_IKxTeskMessage, reinterpret_cast<void**>(&message)), S_OK);
        EXPECT_EQ(message->get_Attachments(&attachments), S_OK);
        EXPECT_EQ(attachments->get_Enum(&parts), S_OK);
        // item is used again here: until now it held the message, from here on its first part,
        // which is what is returned.
        EXPECT_EQ(parts->First(&item), S_OK);
        return CKxComPtr<IKxTeskPropertyManager>(static_cast<IKxTeskPropertyManager*>(item));
    }

    // The names in the temporary folder: nothing but what a copy left behind.
    std::vector<std::string> folderContent() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared before the interface pointers, so it is destroyed after them.
    platform::TempMachineFolder m_machine;
    CKxComPtr<IKxStreamAider> m_aider;
    CKxComPtr<IKxTeskSession> m_session;
    std::string m_folder;
    std::string m_target;
    // Owned by the fixture; null until SetUp has filled it.
    BSTR m_name = nullptr;
};

// IUnknown takes slots 0 to 2 and IDispatch 3 to 6, so the interface's own methods start at 7.
// Clients compiled against the interface call by slot, so a method added or moved ahead of these
// would make them call the wrong one.
TEST(KxStreamAiderSlotsTest, TheCopiesSitAtSlotsSevenAndEight)
{
    EXPECT_EQ(vtableSlot(&IKxStreamAider::FileToStreamProperty), 7u);
    EXPECT_EQ(vtableSlot(&IKxStreamAider::StreamPropertyToFile), 8u);
}

// Checks what registration wrote key by key, then goes the way of a script client: from the ProgID
// to the class id and from there to an object asked for by IDispatch.
TEST_F(KxStreamAiderTest, RegsvrWritesTheClassKeysAndTheProgIdCreatesIt)
{
    const std::string classKey = "CLSID\\" + platform::guidToString(CLSID_KxStreamAider);
    EXPECT_EQ(olvane::classesRootText(classKey), "KxStreamAider Class");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\InprocServer32"),
              std::string(VELKAR_PROGRAM_DIR) + "/StreamAid.so");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(olvane::classesRootText(classKey + "\\TypeLib"), "{67288A41-576D-11D4-85FD-00C04F5B072C}");
    EXPECT_TRUE(olvane::classesRootHas(classKey + "\\Programmable"));
    EXPECT_EQ(olvane::classesRootText("StreamAid.KxStreamAider\\CurVer"), "StreamAid.KxStreamAider.1");
    EXPECT_TRUE(olvane::classesRootHas("TypeLib\\{67288A41-576D-11D4-85FD-00C04F5B072C}\\1.1"));
    CLSID clsid;
    // The ProgID without a version number must lead to the same class as the versioned one that
    // CurVer names.
    ASSERT_EQ(CLSIDFromProgID(u"StreamAid.KxStreamAider", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_KxStreamAider);
    CKxComPtr<IDispatch> byProgId;
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&byProgId)),
        S_OK);
}

TEST_F(KxStreamAiderTest, TheLibrarysOwnFormsStayInsideIt)
{
    // StreamAid set its never-null strings and event-log assertions when it was loaded;
    // this process's own copy of the common library keeps its default forms.
    CKxString none;
    EXPECT_EQ(none.Find(u'\0'), -1); // null, not an allocated empty text
    // The log is counted before and after, so entries already there do not matter. One report has
    // to add exactly one event.
    const size_t before = platform::readEventLog().size();
    KxAssertReport(u"Verify failed", u"host check", "StreamAid/KxStreamAiderTest", __LINE__);
    EXPECT_EQ(platform::readEventLog().size(), before + 1);
}

// A read shorter than a block ends the copy. A size that is a multiple of 1,000 therefore costs
// one more read, which returns nothing.
TEST_F(KxStreamAiderTest, APropertyStreamIsCopiedInBlocksOfAThousandBytes)
{
    struct Case
    {
        size_t size;
        bool falseAtEnd;
        size_t reads;
        HRESULT result;
    };
    // 999 bytes need one read, since it is already short. 1,000 need two, the second empty, and
    // 3,000 need four. The result is that of the last read, so a stream that answers S_FALSE at
    // its end makes the whole copy return S_FALSE, which is still a success.
    const Case kCases[] = {
        {0, false, 1, S_OK},    {999, false, 1, S_OK},    {1000, false, 2, S_OK},
        {1001, false, 2, S_OK}, {2500, true, 3, S_FALSE}, {3000, true, 4, S_FALSE},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        // A new object starts with one reference, held by the test until the two Release calls at
        // the end of the loop.
        auto* stream = new CountingStream(patternBytes(c.size, 5), c.falseAtEnd);
        auto* manager = new TestPropertyManager(stream);
        EXPECT_EQ(m_aider->StreamPropertyToFile(manager, KXP_ATTACH_STREAM, m_name), c.result);
        // Each request is for a full 1,000 bytes, the last one included: the copier does not ask
        // for less near the end.
        EXPECT_EQ(stream->m_requests, std::vector<ULONG>(c.reads, 1000));
        EXPECT_EQ(fileBytes(m_target), patternBytes(c.size, 5));
        // The target is the only file left, so a copy that succeeds leaves no working file beside
        // it.
        EXPECT_EQ(folderContent(), std::vector<std::string>{"VELKAR_temp_Message.WAV"});
        // The manager goes first because it holds the stream without a reference.
        manager->Release();
        stream->Release();
    }
}

// The same copy with real attachments from the store, whose stream answers S_FALSE at its end.
TEST_F(KxStreamAiderTest, AnAttachmentsAudioReachesTheFileWhole)
{
    EXPECT_EQ(m_aider->StreamPropertyToFile(attachment(1), KXP_ATTACH_STREAM, m_name), S_FALSE);
    EXPECT_EQ(fileBytes(m_target), patternBytes(2500, 1));
    // An earlier file of the name is replaced.
    std::ofstream(m_target) << "an older and much longer file than the audio would be, left from before";
    // The second audio is 1,000 bytes long and has another pattern, so bytes left over from the
    // first copy would show in the comparison.
    EXPECT_EQ(m_aider->StreamPropertyToFile(attachment(2), KXP_ATTACH_STREAM, m_name), S_FALSE);
    EXPECT_EQ(fileBytes(m_target), patternBytes(1000, 2));
}

// Each case starts with a file already under the target's name and expects an empty folder
// afterwards. A failed copy thus removes the older file as well, and neither a partial nor a
// working file remains.
TEST_F(KxStreamAiderTest, AFailedCopyLeavesNoFileUnderTheName)
{
    struct Case
    {
        const char* name;
        const char* switchName;
        DWORD value;
        int message;
        HRESULT result;
    };
    // The first case needs no switch, because the audio of message 4 is missing from the store.
    // For GetStreamFails the value is the very HRESULT that the copy must hand back. With 1,500 as
    // the limit a whole block of 1,000 can be read before the error, so data has already arrived
    // when the copy fails; with 0 there is none.
    const Case kCases[] = {
        {"the audio file is missing", nullptr, 0, 4, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"GetStream fails", "GetStreamFails", 0x80030005, 1, static_cast<HRESULT>(0x80030005)},
        {"no stream object", "NoStream", 1, 1, E_UNEXPECTED},
        {"an object that is no stream", "NotAStream", 1, 1, E_NOINTERFACE},
        {"a read error after 1,500 bytes", "ReadFailsAfter", 1500, 1, STG_E_READFAULT},
        {"a read error at once", "ReadFailsAfter", 0, 1, STG_E_READFAULT},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, since the case before has removed it.
        std::ofstream(m_target) << "left from before";
        if (c.switchName != nullptr) {
            ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName, c.value));
        }
        EXPECT_EQ(m_aider->StreamPropertyToFile(attachment(c.message), KXP_ATTACH_STREAM, m_name), c.result);
        EXPECT_EQ(folderContent(), std::vector<std::string>{});
        // Cleared so that the next case meets only its own failure.
        if (c.switchName != nullptr) {
            olvane::clearSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName);
        }
    }
}

TEST_F(KxStreamAiderTest, BadArgumentsAndPlacesAreRefused)
{
    // A valid attachment, so that each call below has just one thing wrong with it.
    CKxComPtr<IKxTeskPropertyManager> part = attachment(1);
    EXPECT_EQ(m_aider->StreamPropertyToFile(part, KXP_ATTACH_STREAM, nullptr), E_INVALIDARG);
    EXPECT_EQ(m_aider->StreamPropertyToFile(nullptr, KXP_ATTACH_STREAM, m_name), E_INVALIDARG);
    EXPECT_EQ(m_aider->FileToStreamProperty(nullptr, part, KXP_ATTACH_STREAM), E_INVALIDARG);
    EXPECT_EQ(m_aider->FileToStreamProperty(m_name, nullptr, KXP_ATTACH_STREAM), E_INVALIDARG);
    // A property without a stream.
    EXPECT_EQ(m_aider->StreamPropertyToFile(part, KXP_ALIAS, m_name), KX_E_NOT_FOUND);
    // The parent folders do not exist, so the file can be neither created nor opened. Both
    // directions answer this with plain E_FAIL.
    BSTR nowhere = SysAllocString(platform::utf8ToUtf16(m_machine.file("no/such/folder/x.wav")).c_str());
    EXPECT_EQ(m_aider->StreamPropertyToFile(part, KXP_ATTACH_STREAM, nowhere), E_FAIL);
    EXPECT_EQ(m_aider->FileToStreamProperty(nowhere, part, KXP_ATTACH_STREAM), E_FAIL);
    SysFreeString(nowhere);
    // None of the refused calls may have created anything in the folder, not even an empty target.
    EXPECT_EQ(folderContent(), std::vector<std::string>{});
}

// The opposite direction: m_target is now the input, and the attachment of message 1, stored as
// a1.wav, receives it. Either the whole new content arrives or the old audio stays byte for byte.
TEST_F(KxStreamAiderTest, AFileReachesTheStreamPropertyOnlyWhenAllOfItWasWritten)
{
    struct Case
    {
        const char* name;
        const char* switchName;
        size_t size; // of the input file; (size_t)-1: the input is a folder
        HRESULT result;
        bool kept;
    };
    // The sizes 0 and 1,000 are the edges of the block loop: no data at all, and a full block with
    // nothing after it. Both return S_OK.
    const Case kCases[] = {
        {"a whole file", nullptr, 2500, S_OK, true},
        {"exactly one block", nullptr, 1000, S_OK, true},
        {"an empty file", nullptr, 0, S_OK, true},
        {"short writes", "ShortWrites", 2500, E_UNEXPECTED, false},
        {"no stream object", "NoStream", 2500, E_UNEXPECTED, false},
        {"an object that is no stream", "NotAStream", 2500, E_NOINTERFACE, false},
        {"an input that cannot be read", nullptr, static_cast<size_t>(-1), HRESULT_FROM_WIN32(30), false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The stored audio is put back for each case, because a case that succeeds replaces it.
        olvane::writeAudioFile("a1.wav", patternBytes(2500, 1));
        // remove_all, because the last case puts a folder where the others have a file. It also
        // accepts that nothing is there.
        std::filesystem::remove_all(m_target);
        if (c.size == static_cast<size_t>(-1))
            std::filesystem::create_directory(m_target);
        else
            std::ofstream(m_target, std::ios::binary)
                .write(patternBytes(c.size, 9).data(), static_cast<std::streamsize>(c.size));
        if (c.switchName != nullptr) {
            ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName, 1));
        }
        EXPECT_EQ(m_aider->FileToStreamProperty(m_name, attachment(1), KXP_ATTACH_STREAM), c.result);
        // The input has pattern 9 and the old audio pattern 1. The two can thus be told apart even
        // at the same length of 2,500 bytes, and a mixture of both matches neither.
        EXPECT_EQ(fileBytes(olvane::audioFilePath("a1.wav")), c.kept ? patternBytes(c.size, 9) : patternBytes(2500, 1));
        if (c.switchName != nullptr) {
            olvane::clearSwitchValue(olvane::kKxTeskSwitchesKey, c.switchName);
        }
    }
}

// An exception from the property manager must not cross the COM call. A thrown HRESULT is returned
// as it is, any other exception as E_FAIL, and both write an event.
TEST_F(KxStreamAiderTest, AnExceptionIsReportedUnderTheStreamSourceAndReturned)
{
    struct Case
    {
        int kind;
        HRESULT result;
        const char* code;
    };
    for (const Case& c : {Case{1, E_OUTOFMEMORY, "8007000eH"}, Case{2, E_FAIL, "80004005H"}}) {
        // A second temporary machine for each case gives it an event log of its own, so exactly
        // one event is expected both times. The target file still lies in the folder of the
        // fixture's machine.
        platform::TempMachineFolder machine;
        auto* stream = new CountingStream(patternBytes(10), false);
        auto* manager = new TestPropertyManager(stream);
        // GetStream throws before it hands out the stream, so the ten bytes are never read.
        manager->m_throw = c.kind;
        EXPECT_EQ(m_aider->StreamPropertyToFile(manager, KXP_ATTACH_STREAM, m_name), c.result);
        EXPECT_EQ(folderContent(), std::vector<std::string>{});
        std::vector<platform::StoredEvent> events;
        ASSERT_TRUE(platform::readStoredEvents(0, true, 10, &events));
        // ASSERT here and for the strings below, because the lines after them index into the
        // vectors.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].source, "KxQm_MC");
        EXPECT_EQ(events[0].eventId, 100u);
        ASSERT_GE(events[0].strings.size(), 3u);
        EXPECT_EQ(events[0].strings[0], "StreamAid/KxStreamAider");
        EXPECT_EQ(events[0].strings[2], c.code);
        manager->Release();
        stream->Release();
    }
}

// Late binding as a script does it: the name is turned into a DISPID and then invoked with an
// argument array.
TEST_F(KxStreamAiderTest, ByNameTheCopyRunsAndAFailureIsRaised)
{
    // All in lower case, which shows that the lookup ignores case.
    OLECHAR* name = const_cast<OLECHAR*>(u"streampropertytofile");
    DISPID id = 0;
    ASSERT_EQ(m_aider->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, DISPID_StreamPropertyToFile);
    CKxComPtr<IKxTeskPropertyManager> part = attachment(1);
    // IDispatch takes arguments last first: args[2] is the manager, args[1] the property id and
    // args[0] the file name. The VARIANTs only borrow the pointer and the string, so VariantClear
    // must not be called on them; part and m_name remain the owners.
    VARIANT args[3];
    args[2].vt = VT_UNKNOWN;
    args[2].punkVal = part;
    args[1].vt = VT_I4;
    args[1].lVal = KXP_ATTACH_STREAM;
    args[0].vt = VT_BSTR;
    args[0].bstrVal = m_name;
    DISPPARAMS params;
    params.rgvarg = args;
    params.cArgs = 3;
    EXCEPINFO info;
    // S_FALSE passes through Invoke unchanged, so success with an end-of-stream code is not turned
    // into an exception.
    EXPECT_EQ(m_aider->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr), S_FALSE);
    EXPECT_EQ(fileBytes(m_target), patternBytes(2500, 1));

    ASSERT_TRUE(olvane::setSwitchValue(olvane::kKxTeskSwitchesKey, "NoStream", 1));
    // A direct call would return E_UNEXPECTED. By name the call returns DISP_E_EXCEPTION, and the
    // real code is found in scode.
    EXPECT_EQ(m_aider->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &info, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_UNEXPECTED);
    // The strings in EXCEPINFO belong to the caller once Invoke has returned.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

} // namespace
