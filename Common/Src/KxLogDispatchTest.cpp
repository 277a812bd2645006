// Diagnostics and events sent to the log manager registered in a fresh machine folder,
// and what happens when it is missing or fails: events fall back to the event log,
// diagnostics do not, and a failure is never reported as success.

#include "Common/Src/KxLogDispatch.h"

#include "Common/testing/KxAssertCapture.h"

#include "platform/com/ComRuntime.h"
#include "platform/eventlog/EventLog.h"
#include "platform/ole/Guid.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using olvane::kxLogMgrLines;
using olvane::setKxLogMgrSwitch;

// Gives each test an initialised COM, which the log calls require of their thread, and a machine
// folder of its own.
class KxLogDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override
    {
        // The log manager is an in-process server, so its unused library is released before COM
        // shuts down. The folder is a member and is removed only after TearDown() has run.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    platform::TempMachineFolder m_machine;
};

struct DiagnosticCase
{
    const WCHAR* message;
    const WCHAR* file;
    const WCHAR* line;
    const WCHAR* code;
    const char* logged;
};

// A null part is dropped together with its blank: "gap", null, "7", null gives "gap 7". A null
// message counts as empty text, yet the blank before the next part stays, hence " f".
const DiagnosticCase kDiagnostics[] = {
    {u"Exception caught", u"/src/KxThing.cpp", u"121", u"80004005H", "Exception caught /src/KxThing.cpp 121 80004005H"},
    {u"alone", nullptr, nullptr, nullptr, "alone"}, // no trailing blanks
    {u"gap", nullptr, u"7", nullptr, "gap 7"},
    {nullptr, u"f", nullptr, nullptr, " f"},
};

TEST_F(KxLogDispatchTest, DiagnosticsReachTheLogManagerAsOneLine)
{
    ASSERT_TRUE(olvane::registerKxLogMgr());
    std::vector<std::string> expected;
    for (const DiagnosticCase& c : kDiagnostics) {
        EXPECT_EQ(KxWriteSimpleDiagnostic(c.message, c.file, c.line, c.code), S_OK) << c.logged;
        // The three -1 are the numbers that the call passes around the text.
        expected.push_back(std::string("Diagnostic\t-1\t-1\t-1\t") + c.logged);
    }
    EXPECT_EQ(kxLogMgrLines(), expected);
    // A delivered diagnostic must not show up in the event log as well.
    EXPECT_TRUE(platform::readEventLog().empty());
}

struct EventCase
{
    WORD type;
    const char* kind;
};

// Types 4 and 2 have methods of their own; 8 and 16 show that an unlisted type goes to the error
// method, just as 1 does.
const EventCase kEventTypes[] = {{4, "Info"}, {2, "Warning"}, {1, "Error"}, {8, "Error"}, {16, "Error"}};

TEST_F(KxLogDispatchTest, EventsGoToTheMethodOfTheirType)
{
    ASSERT_TRUE(olvane::registerKxLogMgr());
    // The count passed below is 3 and includes the null entry, so the log manager receives two
    // strings.
    const WCHAR* strings[] = {u"first", nullptr, u"third"};
    std::vector<std::string> expected;
    for (const EventCase& c : kEventTypes) {
        EXPECT_EQ(KxLogEvent(u"VelkarSource", c.type, 3, 100, 3, strings), S_OK) << c.kind;
        expected.push_back(std::string(c.kind) + "\tVelkarSource\t3\t100\tfirst\tthird"); // the null string left out
    }
    // With a count of 0 the null array is never read, and the logged line ends after the event id.
    EXPECT_EQ(KxLogEvent(u"VelkarSource", 4, 0, 5, 0, nullptr), S_OK);
    expected.push_back("Info\tVelkarSource\t0\t5");
    EXPECT_EQ(kxLogMgrLines(), expected);
    EXPECT_TRUE(platform::readEventLog().empty());
}

// No log manager is registered here, so both calls already fail at looking up its ProgID, before
// any object is created. Only the event call has a fallback.
TEST_F(KxLogDispatchTest, WithoutALogManagerAnEventFallsBackToTheEventLogAndADiagnosticIsLost)
{
    const WCHAR* strings[] = {u"disk", u"full"};
    EXPECT_EQ(KxLogErrorEvent(u"VelkarSource", 200, 2, strings), CO_E_CLASSSTRING);
    EXPECT_EQ(KxWriteSimpleDiagnostic(u"lost", nullptr, nullptr, nullptr), CO_E_CLASSSTRING);

    const std::vector<platform::EventRecord> records = platform::readEventLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "VelkarSource");
    EXPECT_EQ(records[0].eventId, 200u);
    EXPECT_EQ(records[0].type, platform::EventType::Error);
    // The event's insertion strings appear in the record's text one per line.
    EXPECT_EQ(records[0].text, "disk\nfull");
    EXPECT_TRUE(kxLogMgrLines().empty());
}

TEST_F(KxLogDispatchTest, AnEventThatReachesNeitherTheLogManagerNorTheEventLogIsAnAssertion)
{
    std::filesystem::create_directory(m_machine.path() + "/eventlog.db"); // no log can be written there
    KxAssertCapture reports;
    const WCHAR* strings[] = {u"lost"};
    // The result is still the failed lookup of the log manager; the failed fallback shows only as
    // the assertion report.
    EXPECT_EQ(KxLogErrorEvent(u"VelkarSource", 200, 1, strings), CO_E_CLASSSTRING);
    ASSERT_EQ(reports.reports().size(), 1u);
    EXPECT_EQ(reports.reports()[0].heading, u"Assertion failed");
    EXPECT_EQ(reports.reports()[0].text, u"FALSE");
}

struct FailureCase
{
    const char* switchName;
    DWORD code;
    HRESULT expected;
};

// The first row fails while the object is created, the others in the method call, so both paths to
// the fallback are covered.
const FailureCase kFailures[] = {
    {"CreateFails", 0x80070005, static_cast<HRESULT>(0x80070005)},
    {"WriteFails", 0x80070070, static_cast<HRESULT>(0x80070070)},
    {"WriteFails", 0, E_FAIL}, // an exception without a code is a failure, not S_OK
};

TEST_F(KxLogDispatchTest, AFailingLogManagerGivesItsCodeAndTheEventStillReachesTheEventLog)
{
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(std::string(c.switchName) + " " + std::to_string(c.code));
        // A new folder for each row keeps switches and records apart; with a shared one the second
        // row would find two records instead of one.
        platform::TempMachineFolder machine;
        ASSERT_TRUE(olvane::registerKxLogMgr());
        // "WriteFails" is switched on separately from its code, because a code of 0 has to be
        // testable too. For "CreateFails" the switch's value is the code itself.
        if (std::string(c.switchName) == "WriteFails") {
            ASSERT_TRUE(setKxLogMgrSwitch("WriteFails", 1));
            ASSERT_TRUE(setKxLogMgrSwitch("WriteFailCode", c.code));
        } else {
            ASSERT_TRUE(setKxLogMgrSwitch(c.switchName, c.code));
        }
        const WCHAR* strings[] = {u"x"};
        EXPECT_EQ(KxWriteSimpleDiagnostic(u"m", nullptr, nullptr, nullptr), c.expected);
        EXPECT_EQ(KxLogEvent(u"VelkarSource", 2, 1, 300, 1, strings), c.expected);
        const std::vector<platform::EventRecord> records = platform::readEventLog();
        // Both calls failed, but a diagnostic has no fallback, so the single record must be the
        // event with id 300.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].eventId, 300u);
        EXPECT_EQ(records[0].type, platform::EventType::Warning);
        std::vector<platform::StoredEvent> stored;
        ASSERT_TRUE(platform::readStoredEvents(1, true, 10, &stored));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].category, 1) << "the category given";
        // Neither failed call may leave a line with the log manager.
        EXPECT_TRUE(kxLogMgrLines().empty());
    }
}

} // namespace
