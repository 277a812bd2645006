// ReportException in both forms against a fresh machine folder: the error record with
// its strings and trace, the help link and the log manager's diagnostic of the
// message-store form, and a null file.

#include "Common/Src/KxReportException.h"

#include "Common/Src/KxEventLog.h"
#include "Common/Src/KxRegKey.h"
#include "platform/com/ComRuntime.h"
#include "platform/eventlog/EventLog.h"
#include "platform/eventlog/EventLogApi.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class KxReportExceptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KxResetHelpLink();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override
    {
        // The form is process-wide and two of the tests end in StreamAid. Without this reset a
        // later test that relies on the default would run in the wrong form.
        KxSetExceptionReportForm(KxExceptionReportForm::MessageStore);
        KxResetHelpLink();
        // Unused libraries are released while COM is still initialised on this thread, so this
        // comes before CoUninitialize.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }

    // The strings of every record, oldest first.
    static std::vector<platform::StoredEvent> records()
    {
        std::vector<platform::StoredEvent> events;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a vector.
        EXPECT_TRUE(platform::readStoredEvents(0, true, 100, &events));
        return events;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the folder outlasts
    // the COM work in both.
    platform::TempMachineFolder m_machine;
};

// One report and what its record must hold. The strings field is the expected string count: 5
// where the help link is appended, 4 where it is not.
struct ReportCase
{
    const char* name;
    KxExceptionReportForm form;
    LONG line;
    HRESULT code;
    const char* source;
    const char* lineText;
    const char* codeText;
    size_t strings;
};

// The third row covers formatting: 0x1F must be padded to eight digits with a lower-case f, and
// line -3 must keep its sign.
const ReportCase kReports[] = {
    {"message store", KxExceptionReportForm::MessageStore, 121, E_FAIL, "ZorvaOlvane_KxQm", "121", "80004005H", 5},
    {"stream aid", KxExceptionReportForm::StreamAid, 121, E_FAIL, "KxQm_MC", "121", "80004005H", 4},
    {"a small code and a negative line", KxExceptionReportForm::StreamAid, -3, 0x1F, "KxQm_MC", "-3", "0000001fH", 4},
};

TEST_F(KxReportExceptionTest, AnErrorRecordCarriesFileLineCodeAndTrace)
{
    for (const ReportCase& c : kReports) {
        SCOPED_TRACE(c.name);
        // A new folder for each row hides the fixture's and starts with no records. With a shared
        // folder the second row would find two records and fail the size check.
        platform::TempMachineFolder machine;
        KxSetExceptionReportForm(c.form);
        ReportException(u"/src/KxThing.cpp", c.line, c.code);

        const std::vector<platform::StoredEvent> events = records();
        ASSERT_EQ(events.size(), 1u);
        const platform::StoredEvent& event = events[0];
        EXPECT_EQ(event.source, c.source);
        EXPECT_EQ(event.type, platform::EVENTLOG_ERROR_TYPE);
        EXPECT_EQ(event.category, 0);
        EXPECT_EQ(event.eventId, 100u);
        EXPECT_TRUE(event.data.empty());
        // Fatal on a mismatch, because the checks below index into the strings.
        ASSERT_EQ(event.strings.size(), c.strings);
        EXPECT_EQ(event.strings[0], "/src/KxThing.cpp");
        EXPECT_EQ(event.strings[1], c.lineText);
        EXPECT_EQ(event.strings[2], c.codeText);
        // "\r\n", then the frames from the report's own caller outwards.
        EXPECT_EQ(event.strings[3].rfind("\r\n0x", 0), 0u) << event.strings[3];
        EXPECT_EQ(event.strings[3].substr(event.strings[3].size() - 2), "\r\n");
    }
}

// Everything the report looks up is registered before the call: the log manager, the help server's
// value, and the message file under the source name that this form writes to. The form itself is
// not set, so this also checks the default.
TEST_F(KxReportExceptionTest, TheMessageStoreFormEndsOnTheHelpLinkAndTellsTheLogManager)
{
    ASSERT_TRUE(olvane::registerKxLogMgr());
    CKxRegKey key;
    ASSERT_EQ(key.AppendPath(u"KxLogMgr\\1.0"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(u"Help Web Server", u"http://help.example"), ERROR_SUCCESS);
    const std::string path = m_machine.file("server.msg");
    // Message 105 has one insert. The fifth string of the record must be this text with %1
    // replaced by the registered help server.
    std::ofstream(path) << "105\tFor more information see %1.\n";
    ASSERT_TRUE(platform::registerEventSource({"ZorvaOlvane_KxQm", path, path, "", 0, 7}));

    ReportException(u"/src/KxThing.cpp", 121, E_FAIL);

    const std::vector<platform::StoredEvent> events = records();
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].strings.size(), 5u);
    EXPECT_EQ(events[0].strings[4], "For more information see http://help.example.");
    // The diagnostic carries the file, line and code separated by spaces. The stack trace is left
    // out, since reportForMessageStore passes only those three.
    EXPECT_EQ(olvane::kxLogMgrLines(),
              std::vector<std::string>{"Diagnostic\t-1\t-1\t-1\tException caught /src/KxThing.cpp 121 80004005H"});
}

TEST_F(KxReportExceptionTest, AFailingLogManagerCostsOnlyTheDiagnostic)
{
    // No log manager registered: the record is still written, and nothing is thrown.
    ReportException(u"/src/KxThing.cpp", 7, E_OUTOFMEMORY);
    const std::vector<platform::StoredEvent> events = records();
    ASSERT_EQ(events.size(), 1u);
    // E_OUTOFMEMORY is 0x8007000E, so the text also shows that hex letters come out in lower case.
    EXPECT_EQ(events[0].strings[2], "8007000eH");
}

// The null check comes before the form is read, so both passes expect the same record: source
// "KxQm_MC" and event 101, not the 100 of an exception record. Its first string is the text of the
// failed check.
TEST_F(KxReportExceptionTest, ANullFileGivesOnlyTheAssertionRecord)
{
    for (KxExceptionReportForm form : {KxExceptionReportForm::MessageStore, KxExceptionReportForm::StreamAid}) {
        platform::TempMachineFolder machine;
        KxSetExceptionReportForm(form);
        ReportException(nullptr, 121, E_FAIL);
        const std::vector<platform::StoredEvent> events = records();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].source, "KxQm_MC");
        EXPECT_EQ(events[0].eventId, 101u);
        ASSERT_FALSE(events[0].strings.empty());
        EXPECT_EQ(events[0].strings[0], "pszFile");
    }
}

} // namespace
