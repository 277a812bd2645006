/*
 * Checks what the default sink leaves in the debugger trace and the event log under each report
 * form, and that an installed sink takes its place. The fixture redirects the trace into a vector
 * and gives the test its own machine folder, so both outputs can be read back. The report form is
 * global to the process, so tests that change it set it back to Debug before their expectations
 * run. The other tests rely on that default.
 */
#include "Common/Src/KxAssert.h"
#include "Common/Src/KxString.h"

#include "Common/testing/KxAssertCapture.h"

#include "platform/eventlog/EventLog.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/DebugOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The check macros pick this name up from the scope they are used in, so the reports of the last
// test carry it as their file.
constexpr const char* kKxSourceFile = "Common/Src/KxAssertTest";

// The default sink, with the debugger trace captured and a fresh event log.
class KxAssertTest : public ::testing::Test
{
protected:
    KxAssertTest()
    {
        // The sink captures this fixture, so the destructor must put the previous one back before
        // m_trace goes away.
        m_previousTrace = platform::setTraceSink([this](const std::u16string& text) { m_trace.push_back(text); });
    }
    ~KxAssertTest() override { platform::setTraceSink(m_previousTrace); }

    platform::TempMachineFolder m_machine;
    platform::TraceSink m_previousTrace;
    std::vector<std::u16string> m_trace;
};

TEST_F(KxAssertTest, AFailedAssertionReachesTheTraceAndTheEventLogNotABox)
{
    // Under an attached debugger this call would break and answer 4, so the test expects to run
    // without one.
    const int answer = KxAssertReport(u"Assertion failed", u"nIndex < NumChars()", "Common/Src/KxString", 42);
    EXPECT_EQ(answer, 0); // no debugger attached: carry on as after Ignore
    // Stops the test here if nothing was traced, since the next line indexes the first entry.
    ASSERT_EQ(m_trace.size(), 1u);
    EXPECT_EQ(m_trace[0], u"Assertion failed:\nnIndex < NumChars()\n\nFile:\tCommon/Src/KxString\nLine:\t42");
    const std::vector<platform::EventRecord> records = platform::readEventLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "KxQm_MC");
    EXPECT_EQ(records[0].eventId, 101u);
    EXPECT_EQ(records[0].type, platform::EventType::Warning);
    // The record's three strings, expression, file and line, are read back joined by newlines.
    EXPECT_EQ(records[0].text, "nIndex < NumChars()\nCommon/Src/KxString\n42");
}

// One report form with what the same four reports must leave behind under it.
struct FormCase
{
    KxAssertReportForm form;
    std::vector<std::string> records; // the event-log texts the four reports leave
    size_t traced;                    // the reports that reach the debugger trace
};

TEST_F(KxAssertTest, EachDeliverablesFormReportsWhatItsBuildReports)
{
    // The line numbers 1 to 4 tell the four reports apart: failed assertion, failed verify, debug
    // message and debug-only assertion.
    const FormCase cases[] = {
        {KxAssertReportForm::Debug,
         {"i < n\nCommon/Src/KxString\n1", "Clear()\nCommon/Src/KxString\n2",
          "Exception Caught!\nCommon/Src/KxString\n3", "nIndex >= 0\nCommon/Src/KxString\n4"},
         4},
        {KxAssertReportForm::None, {}, 0},
        // Only a failed assertion that release builds check becomes the event-log record.
        {KxAssertReportForm::EventLog, {"i < n\nCommon/Src/KxString\n1"}, 0},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.form));
        // A new folder for each case, so the records of one form are not counted for the next.
        platform::TempMachineFolder machine;
        m_trace.clear();
        KxSetAssertReportForm(c.form);
        KxAssertReport(u"Assertion failed", u"i < n", "Common/Src/KxString", 1);
        KxAssertReport(u"Verify failed", u"Clear()", "Common/Src/KxString", 2);
        KxAssertReport(u"Debug message", u"Exception Caught!", "Common/Src/KxString", 3);
        KxDebugAssertReport(u"nIndex >= 0", "Common/Src/KxString", 4);
        // Set back before the expectations, because the form would otherwise carry over into later
        // tests.
        KxSetAssertReportForm(KxAssertReportForm::Debug);
        std::vector<std::string> texts;
        for (const platform::EventRecord& record : platform::readEventLog())
            texts.push_back(record.text);
        EXPECT_EQ(texts, c.records);
        EXPECT_EQ(m_trace.size(), c.traced);
    }
}

// A string's checks of its arguments belong to debug builds: StreamAid's form leaves
// them unreported, the debug form reports them.
TEST_F(KxAssertTest, TheStringsArgumentChecksAreReportedByTheDebugFormOnly)
{
    for (const KxAssertReportForm form : {KxAssertReportForm::EventLog, KxAssertReportForm::Debug}) {
        SCOPED_TRACE(static_cast<int>(form));
        platform::TempMachineFolder machine;
        KxSetAssertReportForm(form);
        CKxString text(u"abc");
        // Index 7 lies outside the three characters. The call must leave the text as it was and
        // make one debug-only report, which the EventLog form drops and the Debug form records.
        text.SetAt(7, u'x');
        KxSetAssertReportForm(KxAssertReportForm::Debug);
        EXPECT_EQ(text.Compare(u"abc"), 0);
        EXPECT_EQ(platform::readEventLog().size(), form == KxAssertReportForm::Debug ? 1u : 0u);
    }
}

TEST_F(KxAssertTest, TheEventLogRecordKeepsTheFirst200CharactersOfThePath)
{
    // 280 + 1 + 19 gives 300 characters. The cut after 200 leaves only the p's, so neither the
    // accented character nor the q's reach the record.
    const std::string path = std::string(280, 'p') + "\xE9" + std::string(19, 'q');
    EXPECT_EQ(KxEventLogAssertReport(u"x", path.c_str(), 7), 1);
    const std::vector<platform::EventRecord> records = platform::readEventLog();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "x\n" + std::string(200, 'p') + "\n7");
}

TEST_F(KxAssertTest, ANullFileWritesNothingAndSucceeds)
{
    // The answer is 1 although nothing is logged: a null file counts as handled.
    EXPECT_EQ(KxEventLogAssertReport(u"x", nullptr, 7), 1);
    EXPECT_TRUE(platform::readEventLog().empty());
}

TEST_F(KxAssertTest, AnInstalledSinkReceivesTheChecksInsteadOfTheDefault)
{
    KxAssertCapture capture;
    int evaluated = 0;
    // evaluated is still 0, so this condition fails and makes the first report.
    KX_ASSERT(evaluated == 1);
    // The increment makes evaluated 1, which is not 2: the second report. Had the macro evaluated
    // its argument twice, the next check and the final count would fail.
    EXPECT_FALSE(KX_VERIFY(++evaluated == 2));
    EXPECT_TRUE(KX_VERIFY(evaluated == 1));
    KX_DEBUG_MESSAGE(u"Exception Caught!");
    // Three reports from four checks, as the verify that holds makes none.
    ASSERT_EQ(capture.reports().size(), 3u);
    EXPECT_EQ(capture.reports()[0].heading, u"Assertion failed");
    EXPECT_EQ(capture.reports()[0].text, u"evaluated == 1");
    EXPECT_EQ(capture.reports()[0].file, "Common/Src/KxAssertTest");
    EXPECT_EQ(capture.reports()[1].heading, u"Verify failed");
    EXPECT_EQ(capture.reports()[1].text, u"++evaluated == 2");
    EXPECT_EQ(capture.reports()[2].heading, u"Debug message");
    EXPECT_EQ(evaluated, 1); // the verified expression ran once
    EXPECT_TRUE(m_trace.empty());
    EXPECT_TRUE(platform::readEventLog().empty());
}

} // namespace
