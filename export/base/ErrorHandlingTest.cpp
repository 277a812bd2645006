/*
 * Drives the error budget, the message boxes and the exit of a run against an open log file, and
 * checks the wording of error lines. Boxes take their answers from a scripted list and are counted
 * afterwards, while the end of the process arrives as a ProcessExit exception that carries the
 * exit status. The expected counts hold only if lRuntimeErrorCount is zero when a test starts.
 * Silent mode has to be set before the first call, since it decides between asking and ending.
 */
#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/CoreTestFixture.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

class ErrorHandlingTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        m_path = GenerateNewLogFileName();
        OpenLogFile(m_path);
    }

    // The lines of the run log file, without their time stamps.
    std::vector<std::string> logLines()
    {
        // Reading the lines ends the logging: the file is closed here and not opened again.
        CloseLogFile();
        std::vector<std::string> lines;
        std::istringstream in(readLogFile(m_path));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The text starts two characters past the first ": ", so "stamp: (error) a: b" gives
            // "(error) a: b".
            if (!line.empty())
                lines.push_back(line.substr(line.find(": ") + 2));
        }
        return lines;
    }

    // The reason a silent run ended with, followed by the line that closes such a run.
    void expectEndedWith(const std::string& reason)
    {
        const std::vector<std::string> lines = logLines();
        // Keeps the index size() - 2 below from wrapping round when the log holds fewer than two
        // lines.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], reason);
        // ExitApplication adds this line after the reason. It ends in a period only while no
        // message has been shown; otherwise a colon and that message follow.
        EXPECT_EQ(lines.back(), "(error) The run ended without a complete backup.");
    }

    static size_t boxesContaining(const std::string& needle)
    {
        const auto& shown = prompt::shown();
        return std::count_if(shown.begin(), shown.end(),
                             [&](const prompt::Shown& s) { return s.text.find(needle) != std::string::npos; });
    }

    std::string m_path;
};

// Number 5 only counts toward the budget; 3043 is the one number that HandleExportError treats
// separately.
const VbError kSomeError(5, "Invalid procedure call or argument");
const VbError kDiskError(3043, "Disk or network error.");

// The run ends when the count goes above 100: call 100 leaves it going, call 101 ends it. The
// status is 1 because nothing has set another.
TEST_F(ErrorHandlingTest, SilentRunEndsAtTheHundredAndFirstError)
{
    bSilentMode = true;
    for (int i = 0; i < 100; ++i)
        HandleExportError(kSomeError);
    EXPECT_EQ(lRuntimeErrorCount, 100);
    try {
        HandleExportError(kSomeError);
        FAIL() << "the 101st error must end the run";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.status, 1);
    }
    expectEndedWith("(error) more than 100 errors encountered during backup - existing backup application.");
    EXPECT_TRUE(prompt::shown().empty());
}

// Call 101 asks, and No sets the count back to 0. Calls 102 to 202 are 101 errors again, so the
// second question comes at the last call.
TEST_F(ErrorHandlingTest, InteractiveUserWhoGoesOnIsAskedAgainAfterAnother101)
{
    prompt::scriptAnswers({prompt::Answer::No, prompt::Answer::No});
    for (int i = 0; i < 202; ++i)
        HandleExportError(kSomeError);
    EXPECT_EQ(boxesContaining("Numerous program errors"), 2u);
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ErrorHandlingTest, InteractiveYesAtTheBudgetQuestionEndsTheProcess)
{
    // One more error makes 101, so a single call reaches the question.
    lRuntimeErrorCount = 100;
    prompt::scriptAnswers({prompt::Answer::Yes});
    EXPECT_THROW(HandleExportError(kSomeError), ProcessExit);
    EXPECT_FALSE(IsLogFileOpen());
}

// Answering No falls through to the counting, so the error still uses up budget. The match spans
// the joint before "Press yes", which shows that this description adds no disk reason.
TEST_F(ErrorHandlingTest, DiskErrorAsksInteractiveUserAndStillCounts)
{
    prompt::scriptAnswers({prompt::Answer::No});
    HandleExportError(kDiskError);
    EXPECT_EQ(boxesContaining("A disk or file system error has been encountered - if you are storing data on a remote "
                              "location make sure the connection is reliable. Press yes to exit the application, no "
                              "to continue trying to export."),
              1u);
    EXPECT_EQ(lRuntimeErrorCount, 1);
}

// The silent branch logs its line and exits before the error is counted, so no question is asked.
TEST_F(ErrorHandlingTest, DiskErrorEndsSilentRunWithItsLineLast)
{
    bSilentMode = true;
    EXPECT_THROW(HandleExportError(kDiskError), ProcessExit);
    expectEndedWith("(error) A disk or file system error has been encountered - if you are storing data on a remote "
                    "location make sure the connection is reliable.  Exiting application.");
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(ErrorHandlingTest, ShowErrorMessageLogsAndShowsTheSameText)
{
    std::string text = "(error) something";
    // A named string picks the overload that changes its argument: after the call it holds the
    // time-stamped line, and the box shows that same line.
    ShowErrorMessage(text, true);
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, text);
    EXPECT_NE(text.find(": (error) something\r\n"), std::string::npos);
    EXPECT_EQ(prompt::shown()[0].title, "VELKAR Export");
    EXPECT_EQ(lErrorCount, 1);
}

// Both texts still go to standard error; the checks here cover the boxes and the log.
TEST_F(ErrorHandlingTest, SilentShowErrorMessageOnlyLogsOrLeavesNoTrace)
{
    bSilentMode = true;
    ShowErrorMessage("logged only", true);
    ShowErrorMessage("no trace", false);
    EXPECT_TRUE(prompt::shown().empty());
    CloseLogFile();
    const std::string text = readLogFile(m_path);
    EXPECT_NE(text.find("logged only"), std::string::npos);
    EXPECT_EQ(text.find("no trace"), std::string::npos);
}

TEST_F(ErrorHandlingTest, ExitApplicationAnsweredNoKeepsRunning)
{
    prompt::scriptAnswers({prompt::Answer::No});
    ExitApplication(true);
    EXPECT_TRUE(IsLogFileOpen());
    EXPECT_EQ(boxesContaining("Are you sure you want to quit?"), 1u);

    // With a status other than 1, ExitApplication skips the report of a run not completed and
    // passes the status on as it is.
    setRunExitStatus(3);
    try {
        ExitApplication(false);
        FAIL();
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.status, 3);
    }
    EXPECT_FALSE(IsLogFileOpen());
}

struct LineCase
{
    const char* prefix;
    int32_t number;
    const char* expected;
};

const LineCase kLines[] = {
    {"(error) ", 5, "(error)  5 (Boom) in procedure P of Module M"},
    {"(error) ", -2147467259, "(error) -2147467259 (Boom) in procedure P of Module M"},
    {"Error ", 3021, "Error  3021 (Boom) in procedure P of Module M"},
    {"(error):", 0, "(error): 0 (Boom) in procedure P of Module M"},
};

// The number brings its own blank when it is zero or more, and a minus sign otherwise. So "(error)
// " with 5 gives two blanks, and "(error):" with 0 gives one.
TEST(ErrorLineTest, NumberCarriesItsLeadingBlank)
{
    for (const LineCase& c : kLines)
        EXPECT_EQ(ErrorLine(c.prefix, VbError(c.number, "Boom"), ModuleTail("P", "M")), c.expected);
    EXPECT_EQ(ErrorLine("(error) ", VbError(9, "Boom"), FormTail("P", "frmMain")),
              "(error)  9 (Boom) in procedure P of Form frmMain");
}

} // namespace
