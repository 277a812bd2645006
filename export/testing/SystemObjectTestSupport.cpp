/*
 * Turns backup rows into text for comparison, and runs a step that is expected to end the program
 * by throwing ProcessExit. That check then looks in three places: the recorded prompts, the open
 * state of the log and the log's text.
 */
#include "export/testing/SystemObjectTestSupport.h"

#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"

std::vector<std::vector<std::string>> SystemObjectTest::rowsOf(const std::string& table,
                                                               const std::vector<std::string>& columns) const
{
    std::vector<std::vector<std::string>> out;
    for (const Row& row : backupRows(table)) {
        std::vector<std::string> values;
        for (const std::string& column : columns)
            values.push_back(comparable(valueOf(row, column)));
        out.push_back(std::move(values));
    }
    return out;
}

std::string SystemObjectTest::expectEndsTheProgram(const std::function<void()>& step, const std::string& message,
                                                   bool silent)
{
    // The record of shown boxes is emptied and a new log opened before the step, so that what is
    // found afterwards comes from this run.
    prompt::clearShown();
    bSilentMode = silent;
    logPath = GenerateNewLogFileName();
    OpenLogFile(logPath);

    EXPECT_THROW(step(), ProcessExit);

    if (silent) {
        EXPECT_TRUE(prompt::shown().empty());
    } else {
        EXPECT_EQ(prompt::shown().size(), 1u);
        if (!prompt::shown().empty()) {
            EXPECT_EQ(prompt::shown()[0].text, message);
        }
    }
    EXPECT_FALSE(IsLogFileOpen()) << "the program ends";
    const std::string log = readLogFile(logPath);
    // The step never logs its message; a silent run's failure report does, since nobody
    // saw a box.
    EXPECT_EQ(log.find("The run ended without a complete backup: " + message) != std::string::npos, silent) << log;
    // Both searches give the same position when the message occurs once, and both give npos when
    // it is absent.
    EXPECT_EQ(log.find(message), log.rfind(message)) << "the message appears at most once";
    return log;
}
