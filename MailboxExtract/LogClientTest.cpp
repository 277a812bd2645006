// The log client against the log manager's server library in a fresh machine folder:
// what each operation sends (the manager's log records), what it answers before the
// client is initialised or when the application did not register, and the roads to the
// log manager (created in process, or taken from a host object).

#include "MailboxExtract/LogClient.h"

#include "Common/Src/KxBstrList.h"
#include "Common/Src/KxVariant.h"
#include "platform/com/ComRuntime.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs one table of operations through three client states: initialised, never initialised, and
// initialised while registration fails. A row added to that table is therefore checked in all
// three. What a call sent is found as the tail that the manager's record list gained during the
// call, and it is compared with the row's template once the placeholders are filled. A second
// table drives Initialize along its possible sources, with a fake host on the stack standing
// between client and manager. The fixture brings up COM, then the registration, then the level
// switch, before a test creates its client.
constexpr HRESULT kAccessDenied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

struct OperationCase
{
    const char* name;
    std::function<HRESULT(CLogClient&)> call;
    // The answer of an initialised client. The test without Initialize ignores it, and the one
    // without a registration uses it for rows that are not traces.
    HRESULT expected;
    bool trace;                     // a trace operation: nothing is sent unless registered
    std::vector<std::string> lines; // the records sent; "{app}" the application, "{tid}" the thread
};

// The client is initialised with the component "Mbx" and the application "MsgExtractor";
// the log manager wants levels from 11 on.
const OperationCase kOperations[] = {
    {"an event with the caller's strings",
     [](CLogClient& c) {
         // The list is a local, so its variant stays valid until LogEvent has returned. The
         // closing null is not sent: the record ends with a and b.
         CKxBstrList strings(u"a", u"b", nullptr);
         return c.LogEvent(1, 5, 6, strings.GetVariant());
     },
     S_OK,
     false,
     {"Event\t1\tMbx\t5\t6\ta\tb"}},
    {"an event of no known type",
     [](CLogClient& c) {
         // The strings are valid here, so E_FAIL can come only from type 3. Types 0, 1 and 2 are
         // accepted in other rows.
         CKxBstrList strings(u"a", nullptr);
         return c.LogEvent(3, 5, 6, strings.GetVariant());
     },
     E_FAIL,
     false,
     {}},
    {"an event whose strings are no list of texts",
     [](CLogClient& c) {
         // A variant holding a LONG instead of strings. Type 0 is a good type, so E_INVALIDARG is
         // about the variant, and it differs from the E_POINTER that a null pointer gets.
         CKxVariant number(static_cast<LONG>(4));
         return c.LogEvent(0, 5, 6, &number);
     },
     E_INVALIDARG,
     false,
     {}},
    {"an event without strings", [](CLogClient& c) { return c.LogEvent(0, 5, 6, nullptr); }, E_POINTER, false, {}},
    {"an event of one text",
     [](CLogClient& c) { return c.LogEventText(2, 5, 6, u"one"); },
     S_OK,
     false,
     {"Event\t2\tMbx\t5\t6\tone"}},
    {"an event of a number",
     [](CLogClient& c) { return c.LogEventNumber(0, 5, 6, -42); },
     S_OK,
     false,
     {"Event\t0\tMbx\t5\t6\t-42"}},
    {"an event of six texts",
     [](CLogClient& c) { return c.LogEventTexts(1, 1, 2, u"a", u"b", u"c", u"d", u"e", u"f"); },
     S_OK,
     false,
     {"Event\t1\tMbx\t1\t2\ta\tb\tc\td\te\tf"}},
    {"the texts end at the first null",
     [](CLogClient& c) { return c.LogEventTexts(1, 1, 2, u"a", nullptr, u"c"); },
     S_OK,
     false,
     {"Event\t1\tMbx\t1\t2\ta"}},
    {"texts of no known type", [](CLogClient& c) { return c.LogEventTexts(7, 1, 2, u"a"); }, E_FAIL, false, {}},
    {"an event of type 2",
     [](CLogClient& c) { return c.LogEventType2(3, 4, u"x"); },
     S_OK,
     false,
     {"Event\t2\tMbx\t3\t4\tx"}},
    {"an event of type 1",
     [](CLogClient& c) { return c.LogEventType1(3, 4, u"v", u"w", u"x", u"y", u"z"); },
     S_OK,
     false,
     {"Event\t1\tMbx\t3\t4\tv\tw\tx\ty\tz"}},
    {"an event of type 0", [](CLogClient& c) { return c.LogEventType0(3, 4); }, S_OK, false, {"Event\t0\tMbx\t3\t4"}},
    {"trace texts",
     [](CLogClient& c) { return c.TraceTexts(11, 8, u"t1", u"t2"); },
     S_OK,
     true,
     {"Trace\t{app}\t11\t{tid}\t-1\tMbx\t8\tt1\tt2"}},
    {"trace texts at a level not wanted", [](CLogClient& c) { return c.TraceTexts(0, 8, u"t1"); }, S_OK, true, {}},
    {"a trace of the caller's strings",
     [](CLogClient& c) {
         // The caller's 9 lands in the field after the thread id. TraceTexts has no such argument,
         // and its record shows -1 there.
         CKxBstrList strings(u"v", nullptr);
         return c.Trace(17, 8, strings.GetVariant(), 9);
     },
     S_OK,
     true,
     {"Trace\t{app}\t17\t{tid}\t9\tMbx\t8\tv"}},
    {"a trace of one text",
     [](CLogClient& c) { return c.TraceText(11, 8, u"one", 9); },
     S_OK,
     true,
     {"Trace\t{app}\t11\t{tid}\t9\tMbx\t8\tone"}},
    {"a trace of a number",
     [](CLogClient& c) { return c.TraceNumber(11, 8, 12345, 9); },
     S_OK,
     true,
     {"Trace\t{app}\t11\t{tid}\t9\tMbx\t8\t12345"}},
    {"a trace of a number at a level not wanted",
     [](CLogClient& c) { return c.TraceNumber(10, 8, 1, 9); },
     S_OK,
     true,
     {}},
    {"a trace of seven texts",
     [](CLogClient& c) { return c.TraceTextsEx(12, 8, 9, u"1", u"2", u"3", u"4", u"5", u"6", u"7"); },
     S_OK,
     true,
     {"Trace\t{app}\t12\t{tid}\t9\tMbx\t8\t1\t2\t3\t4\t5\t6\t7"}},
    {"an event of the client's message source",
     [](CLogClient& c) { return c.LogMessageEvent(300, u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10"); },
     S_OK,
     false,
     {"SourceEvent\tKxRepMgr_MC\t300\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10"}},
    {"an event of a given source",
     [](CLogClient& c) { return c.LogSourceEvent(301, u"OtherSrc", u"a"); },
     S_OK,
     false,
     {"SourceEvent\tOtherSrc\t301\ta"}},
    {"an event of no source",
     [](CLogClient& c) { return c.LogSourceEvent(302, nullptr); },
     S_OK,
     false,
     {"SourceEvent\t\t302"}},
    {"operation 32", [](CLogClient& c) { return c.Operation32(1); }, S_OK, false, {"Operation32\t1"}},
    {"operation 31", [](CLogClient& c) { return c.Operation31(1, 2, 3, 4); }, S_OK, false, {"Operation31\t1\t2\t3\t4"}},
    {"operation 35", [](CLogClient& c) { return c.Operation35(5, 6, 7, 8); }, S_OK, false, {"Operation35\t5\t6\t7\t8"}},
    {"operation 36",
     [](CLogClient& c) { return c.Operation36(-1, 0, 1, 2); },
     S_OK,
     false,
     {"Operation36\t-1\t0\t1\t2"}},
    {"operation 37", [](CLogClient& c) { return c.Operation37(37); }, S_OK, false, {"Operation37\t37"}},
    {"operation 29", [](CLogClient& c) { return c.Operation29(2, 9); }, S_OK, false, {"Operation29\t2\t9"}},
    {"operation 30", [](CLogClient& c) { return c.Operation30(3, 0); }, S_OK, false, {"Operation30\t3\t0"}},
    {"operation 44", [](CLogClient& c) { return c.Operation44(4, 4, 4); }, S_OK, false, {"Operation44\t4\t4\t4"}},
    {"operation 45", [](CLogClient& c) { return c.Operation45(45); }, S_OK, false, {"Operation45\t45"}},
    {"a text", [](CLogClient& c) { return c.WriteText(11, u"plain", 4); }, S_OK, false, {"Text\t{app}\t11\t4\tplain"}},
    {"a formatted line with its extra value",
     [](CLogClient& c) { return c.LogEx(17, 3, u"%s=%d", u"n", 5); },
     S_OK,
     false,
     {"Text\t{app}\t17\t3\tn=5"}},
    {"a line at a level not wanted",
     [](CLogClient& c) { return c.Log(0, u"Method < %s > Entry", u"X()"); },
     S_OK,
     false,
     {}},
};

// Fills a record template. With app "0", "Text\t{app}\t11\t4\tplain" becomes
// "Text\t0\t11\t4\tplain"; a template without placeholders comes back unchanged. The thread id is
// that of the caller, so this must run on the thread that makes the client calls.
std::string withValues(std::string line, const std::string& app)
{
    // The pair type is spelled out because a loop over a braced list has to deduce one element
    // type from it.
    for (const auto& [field, value] : {std::pair<std::string, std::string>{"{app}", app},
                                       std::pair<std::string, std::string>{"{tid}", std::to_string(gettid())}}) {
        // Replaces the first occurrence of a field, so a template may hold each placeholder once.
        const size_t at = line.find(field);
        if (at != std::string::npos)
            line.replace(at, field.size(), value);
    }
    return line;
}

// A host object that offers the log manager in one of the ways a host may, or not at all.
class Host : public IKxObjectHost
{
public:
    enum class Offers { LogMgrItself, SubObject, SubObjectOfAnotherKind, NoSubObject, Nothing };

    // The manager pointer is borrowed, with no AddRef: whoever builds the host must keep its own
    // reference for as long as the host is used.
    Host(Offers offers, IUnknown* pLogMgr) : m_offers(offers), m_pLogMgr(pLogMgr) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // The interface comes from the real manager, so the client's reference counts there and
        // not on this stack object.
        if (riid == IID_IKxLogManager && m_offers == Offers::LogMgrItself)
            return m_pLogMgr->QueryInterface(riid, ppv);
        // Both excluded kinds deny being an object host, so a client has no way to reach
        // GetSubObject through them.
        const bool host = m_offers != Offers::LogMgrItself && m_offers != Offers::Nothing;
        if (riid == IID_IUnknown || (riid == IID_IKxObjectHost && host)) {
            *ppv = static_cast<IKxObjectHost*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The host lives on the test's stack.
    ULONG AddRef() override { return 2; }
    // The count is a constant and nothing is deleted, so a client's Release cannot destroy a stack
    // object.
    ULONG Release() override { return 1; }

    HRESULT GetSubObject(const OLECHAR* pszName, IUnknown** ppSubObject) override
    {
        // Recorded before the outcome is chosen, so refused requests show up in the comparison
        // too.
        m_asked.push_back(pszName != nullptr ? pszName : u"(null)");
        *ppSubObject = nullptr;
        if (m_offers == Offers::NoSubObject || std::u16string(pszName) != u"LogMgr")
            return E_INVALIDARG;
        // Hands out the host itself as the sub-object. Its QueryInterface refuses
        // IID_IKxLogManager for this kind, so the client gets an object it cannot use and
        // Initialize is expected to end in E_FAIL.
        if (m_offers == Offers::SubObjectOfAnotherKind)
            return QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppSubObject));
        // Given out as plain IUnknown with a reference the caller owns; the client still has to
        // query for the log manager interface.
        return m_pLogMgr->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppSubObject));
    }

    // One entry for each GetSubObject call, in order, so asking twice would fail the test as well.
    std::vector<std::u16string> m_asked;

private:
    Offers m_offers;
    IUnknown* m_pLogMgr;
};

class LogClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Exactly S_OK is required: COM answers S_FALSE on a thread that is already initialised,
        // which would mean an earlier test left its call unbalanced.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_TRUE(olvane::registerKxLogMgr());
        // The operation table depends on this number: its rows at level 11 are sent and its row at
        // level 10 is dropped.
        ASSERT_TRUE(olvane::setKxLogMgrSwitch("MinimumLevel", 11));
    }
    void TearDown() override
    {
        // The test body's locals are gone by now, so the server library can be let go while COM is
        // still up.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // Runs the operation and gives the records it added to the log.
    static std::vector<std::string> sentBy(const OperationCase& c, CLogClient& client, HRESULT* hr)
    {
        // The record list keeps growing within a test. With 3 records before the call and 4 after
        // it, the result holds just the one at index 3.
        const size_t before = olvane::kxLogMgrLines().size();
        *hr = c.call(client);
        const std::vector<std::string> lines = olvane::kxLogMgrLines();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the folder outlasts
    // all use of COM in the test.
    platform::TempMachineFolder m_machine;
};

TEST_F(LogClientTest, EachOperationSendsItsRecordToTheLogManager)
{
    CLogClient client;
    // Initialize writes a Register record of its own. It falls outside the slices taken below,
    // since each starts at the count just before its call.
    ASSERT_EQ(client.Initialize(u"Mbx", u"MsgExtractor", nullptr), S_OK);
    for (const OperationCase& c : kOperations) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines)
            expected.push_back(withValues(line, "MsgExtractor"));
        HRESULT hr = S_OK;
        // This has to come before the check of hr, which sentBy fills.
        EXPECT_EQ(sentBy(c, client, &hr), expected);
        EXPECT_EQ(hr, c.expected);
    }
}

// Rows with a bad type, null strings or an unwanted level are expected to give this same answer,
// so the client must test its state before it looks at its arguments or the level.
TEST_F(LogClientTest, BeforeInitializeEveryOperationAnswersNotInitializedAndSendsNothing)
{
    CLogClient client;
    for (const OperationCase& c : kOperations) {
        SCOPED_TRACE(c.name);
        HRESULT hr = S_OK;
        EXPECT_TRUE(sentBy(c, client, &hr).empty());
        EXPECT_EQ(hr, KX_E_LOGCLIENT_NOT_INITIALIZED);
    }
    LONG enabled = -1;
    // Not in the operation table, so it is checked here, by its return value alone.
    EXPECT_EQ(client.IsLevelEnabled(17, &enabled), KX_E_LOGCLIENT_NOT_INITIALIZED);
    // Uninitialize lets the log manager go: the client is back where it started.
    ASSERT_EQ(client.Initialize(u"Mbx", u"MsgExtractor", nullptr), S_OK);
    EXPECT_EQ(client.Uninitialize(), S_OK);
    // Level 17 is one the manager wants, so the refusal comes from the client's state and not from
    // the level.
    EXPECT_EQ(client.WriteText(17, u"after", -1), KX_E_LOGCLIENT_NOT_INITIALIZED);
}

TEST_F(LogClientTest, WithoutARegisteredApplicationTracesAreDroppedAndTheRestSentUnderIdZero)
{
    // Set before Initialize, because that is where the application registers. Initialize must
    // still answer S_OK.
    ASSERT_TRUE(olvane::setKxLogMgrSwitch("RegisterFails", static_cast<DWORD>(kAccessDenied)));
    CLogClient client;
    ASSERT_EQ(client.Initialize(u"Mbx", u"MsgExtractor", nullptr), S_OK);
    for (const OperationCase& c : kOperations) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        if (!c.trace) {
            for (const std::string& line : c.lines)
                expected.push_back(withValues(line, "0"));
        }
        HRESULT hr = S_OK;
        EXPECT_EQ(sentBy(c, client, &hr), expected);
        // Rows with bad arguments keep their own errors here, such as E_POINTER for missing
        // strings.
        EXPECT_EQ(hr, c.trace ? S_OK : c.expected);
    }
}

TEST_F(LogClientTest, TheToolsClientSendsLinesOfEveryLevelButTracesOnlyAtLevelsTheManagerWants)
{
    CFileLogClient client;
    ASSERT_EQ(client.Initialize(nullptr, u"MsgExtractor", nullptr), S_OK);
    // The operation table expects CLogClient to drop a Log line at level 0; this client must send
    // it.
    EXPECT_EQ(client.Log(0, u"Method < %s > Entry", u"CMsgHelper::Run()"), S_OK);
    EXPECT_EQ(client.TraceText(0, 1, u"dropped", 2), S_OK);
    EXPECT_EQ(client.TraceText(11, 1, u"sent", 2), S_OK);
    // The whole log is compared, Register record included, which works because each test has a
    // fresh folder. The null component appears as an empty field in the trace, and the dropped
    // trace is absent although it answered S_OK.
    const std::vector<std::string> expected = {
        "Register\tMsgExtractor\t1",
        "Text\tMsgExtractor\t0\t-1\tMethod < CMsgHelper::Run() > Entry",
        withValues("Trace\tMsgExtractor\t11\t{tid}\t2\t\t1\tsent", ""),
    };
    EXPECT_EQ(olvane::kxLogMgrLines(), expected);
}

struct RoadCase
{
    const char* name;
    const char* logMgrSwitch; // set to kAccessDenied before the client starts, or null
    bool withHost;
    // Without effect when withHost is false, as the client is then given a null host.
    Host::Offers offers;
    HRESULT expected;
    std::vector<std::u16string> asked; // the names the host was asked for
};

// A failed creation passes its own code through, while a failed initialisation becomes E_FAIL
// whatever the switch holds. A host that is itself the manager must not be asked for a sub-object,
// hence its empty list.
const RoadCase kRoads[] = {
    {"created in process", nullptr, false, Host::Offers::Nothing, S_OK, {}},
    {"its creation fails", "CreateFails", false, Host::Offers::Nothing, kAccessDenied, {}},
    {"its initialisation fails", "InitializeFails", false, Host::Offers::Nothing, E_FAIL, {}},
    {"the host is the log manager", nullptr, true, Host::Offers::LogMgrItself, S_OK, {}},
    {"the host's sub-object", nullptr, true, Host::Offers::SubObject, S_OK, {u"LogMgr"}},
    {"a sub-object that is no log manager", nullptr, true, Host::Offers::SubObjectOfAnotherKind, E_FAIL, {u"LogMgr"}},
    {"a host without the sub-object", nullptr, true, Host::Offers::NoSubObject, E_FAIL, {u"LogMgr"}},
    {"a host that offers nothing", nullptr, true, Host::Offers::Nothing, E_FAIL, {}},
};

TEST_F(LogClientTest, TheLogManagerIsCreatedOrTakenFromTheHostObject)
{
    IUnknown* logMgr = nullptr;
    // This reference belongs to the test and backs the hosts of all rows; it is released after the
    // loop, before TearDown closes COM.
    ASSERT_EQ(CoCreateInstance(CLSID_KxLogMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&logMgr)),
              S_OK);
    for (const RoadCase& c : kRoads) {
        SCOPED_TRACE(c.name);
        if (c.logMgrSwitch != nullptr) {
            ASSERT_TRUE(olvane::setKxLogMgrSwitch(c.logMgrSwitch, static_cast<DWORD>(kAccessDenied)));
        }
        // Declared outside the inner block so that it outlives the client, which may still hold
        // it.
        Host host(c.offers, logMgr);
        const size_t before = olvane::kxLogMgrLines().size();
        {
            CLogClient client;
            EXPECT_EQ(client.Initialize(nullptr, u"MsgExtractor", c.withHost ? &host : nullptr), c.expected);
            // A second start while started changes nothing.
            if (SUCCEEDED(c.expected)) {
                // Skipped after a failure, where the client is not started and this call would be
                // a real first start. The other name would show in the records if it took effect.
                EXPECT_EQ(client.Initialize(nullptr, u"Other", nullptr), S_OK);
            }
            // The result is ignored; the records tell. A started client adds its second record
            // here, a failed one must add none.
            client.WriteText(11, u"line", -1);
        }
        std::vector<std::string> lines = olvane::kxLogMgrLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        if (SUCCEEDED(c.expected)) {
            // Fatal, because the next checks index into the list. Exactly two records also shows
            // that the second start did not register again.
            ASSERT_EQ(lines.size(), 2u);
            // A search limited to position 0 is a prefix test, which leaves the last field
            // uncompared.
            EXPECT_EQ(lines[0].rfind("Register\tMsgExtractor\t", 0), 0u) << lines[0];
            EXPECT_EQ(lines[1], "Text\tMsgExtractor\t11\t-1\tline");
        } else {
            EXPECT_TRUE(lines.empty());
        }
        EXPECT_EQ(host.m_asked, c.asked);
        // Switches outlast the row: a creation failure left set would also hit the rows after it.
        if (c.logMgrSwitch != nullptr)
            olvane::clearSwitchValue(kKxLogMgrSwitchesKey, c.logMgrSwitch);
    }
    logMgr->Release();
}

} // namespace
