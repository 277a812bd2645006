/*
 * These tests drive the run log through its public calls and compare what comes out in three
 * places: the file, the text and colours of the log box, and the global counters. Most of them
 * open a log, write to it, close it so that no line still waits in memory, and only then read the
 * file back. Where a stamp or an age matters, the clock is set first, since names, line stamps and
 * cleanup depend on it. The marker and age rules are checked from tables of cases, each run
 * through the same steps.
 */
#include "export/base/RunLog.h"
#include "export/base/Globals.h"
#include "export/base/VbRuntime.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/TestScreenshot.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmSettings.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// The colour of the last non-empty line in the log box.
QColor lastLineColour()
{
    // The walk goes backwards because a line written to the box ends with a line break, which
    // leaves an empty block after it. Only the first fragment of the block is looked at, so a line
    // is taken to have one colour.
    QTextDocument* doc = forms::frmMain().txtLogOutput->document();
    for (QTextBlock b = doc->lastBlock(); b.isValid(); b = b.previous()) {
        if (!b.text().isEmpty())
            return b.begin().fragment().charFormat().foreground().color();
    }
    // A box without text gives an invalid colour, which equals none of the colours expected of a
    // written line.
    return {};
}

// The contrast of two colours as the web's accessibility guidelines measure it, from
// 1:1 to 21:1.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](int channel) {
            const double v = channel / 255.0;
            // Undoes the sRGB gamma: dark channels lie on a straight piece, the others on a power
            // curve. Channel 118 is v = 0.463 and comes out near 0.181.
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so black has luminance 0 and white 1.
        return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the ratio
    // is never below 1. The 0.05 also keeps the divisor above zero: black and white give 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ContrastRatioTest, MeasuresAsTheGuidelinesDo)
{
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    // Pure red has luminance 0.2126, so the ratio is 1.05 / 0.2626, about 3.998; hence the wider
    // tolerance.
    EXPECT_NEAR(contrastRatio(QColor(255, 0, 0), Qt::white), 4.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
}

class RunLogTest : public CoreTestFixture
{
protected:
    // Hands back the path because the tests read the file by name after closing the log.
    std::string openLog()
    {
        const std::string path = GenerateNewLogFileName();
        OpenLogFile(path);
        return path;
    }
};

TEST_F(RunLogTest, NameCarriesTheRunStampAndLiesInLogs)
{
    // Must come before the name is made: 19:01:03 on 14 December 2026 becomes 261214_19_01_03 in
    // it.
    vb::setClockForTesting(localTime(2026, 12, 14, 19, 1, 3));
    const std::string path = GenerateNewLogFileName();
    EXPECT_EQ(path, programFolder + "/logs/VELKARExport_Log_261214_19_01_03.TXT");
    EXPECT_EQ(strLogFilePath, path);
    EXPECT_TRUE(fs::is_directory(programFolder + "/logs"));
    EXPECT_FALSE(fs::exists(path)) << "naming the log does not create it";
}

TEST_F(RunLogTest, HotModeLogLiesBesideTheTargetAndLeavesLogsAlone)
{
    fs::create_directories(programFolder + "/logs");
    const std::string stale = programFolder + "/logs/old.TXT";
    std::ofstream(stale) << "old";
    // Both times are set to the epoch, so the file is old enough that a cleanup of the logs folder
    // by age would take it; its survival shows that none ran.
    const utimbuf longAgo{0, 0};
    utime(stale.c_str(), &longAgo);
    fs::create_directories(programFolder + "/X");
    bHotMode = true;
    // Only the folder of this path matters here; the database itself is never created.
    forms::frmMain().txtDatabasePath->setText(QString::fromStdString(programFolder + "/X/target.mdb"));

    const std::string path = GenerateNewLogFileName();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(programFolder + "/X"));
    EXPECT_TRUE(fs::exists(stale));
}

TEST_F(RunLogTest, FileIsUtf16WithHeaderAndCountersStartAtZero)
{
    // A count caption holding a marker is counted while the header is written, but
    // the counters start from 0 after it.
    forms::frmMain().lblMailUsersCount->setText("12 (error)");
    const std::string path = openLog();
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lWarningCount, 0);
    CloseLogFile();

    const std::string bytes = readFile(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
    const std::string text = readLogFile(path);
    const std::string rule(64, '=');
    // Finding the text at position 0 means that the header is the very start of the file.
    EXPECT_EQ(text.rfind(rule + "\r\nRunning VELKARExport, version ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n\r\nRunning VELKAR Export logged in as: "), std::string::npos);
    EXPECT_NE(text.find("Local subscriber count=12 (error)\r\n"), std::string::npos);
    EXPECT_NE(text.find("Local routing rules count=0\r\n"), std::string::npos);
    EXPECT_NE(text.find(rule + "\r\n**Search for '(error)' or '(warning)' strings in the log for problems**\r\n\r\n"),
              std::string::npos);
}

// One line to log, the flags and menu state it is logged under, and what must follow. The colour
// is compared only when the line is expected to be written.
struct MarkerCase
{
    const char* text;
    bool debugOnly;
    bool skipMarkers;
    bool debugTicked;
    int errors;
    int warnings;
    QColor colour;
    bool written;
};

// When both markers are present, both count but the warning colour wins. A debug line stays green
// even with an error in it, though the error is still counted. With the menu item unticked a debug
// line goes nowhere.
const MarkerCase kMarkerCases[] = {
    {"plain line", false, false, false, 0, 0, QColor(0, 0, 0), true},
    {"(ERROR) in capitals", false, false, false, 1, 0, QColor(200, 0, 0), true},
    {"(warning) only", false, false, false, 0, 1, QColor(153, 102, 0), true},
    {"(error) and (warning)", false, false, false, 1, 1, QColor(153, 102, 0), true},
    {"[debug] (error) in debug", true, false, true, 1, 0, QColor(0, 128, 0), true},
    {"[debug] dropped", true, false, false, 0, 0, QColor(), false},
    {"(error) skipped markers", false, true, false, 0, 0, QColor(0, 0, 0), true},
};

TEST_F(RunLogTest, EveryLineIsInTheFileWhenTheLogIsFlushedOrClosed)
{
    // The zipped log of a backup is made after a flush or a close: no line may still
    // wait in memory then.
    const std::string path = GenerateNewLogFileName();
    OpenLogFile(path);
    LogLine("Starting step seven");
    EXPECT_TRUE(IsLogFileOpen());
    FlushLogFile();
    // Read while the log is still open, so the flush alone must have brought the line to the file.
    EXPECT_NE(readLogFile(path).find("Starting step seven\r\n"), std::string::npos);
    LogLine("Export complete");
    CloseLogFile();
    EXPECT_NE(readLogFile(path).find("Starting step seven\r\n"), std::string::npos);
    EXPECT_NE(readLogFile(path).find("Export complete\r\n"), std::string::npos);
    EXPECT_EQ(lLogLinesLost, 0);
}

TEST_F(RunLogTest, MarkersCountAndColourLines)
{
    for (const MarkerCase& c : kMarkerCases) {
        SCOPED_TRACE(c.text);
        // A fresh log for each case sets the counters back to 0, so the counts checked below come
        // from this one line.
        const std::string path = openLog();
        forms::frmMain().mnuIncludeDebugInfo->setChecked(c.debugTicked);
        // Emptied after opening, so that the search and the colour check can meet only this case's
        // line.
        forms::frmMain().txtLogOutput->clear();
        // A copy that can be changed, because WriteLogEntry may write the stamped line back into
        // its argument.
        std::string line = c.text;
        WriteLogEntry(line, true, true, c.skipMarkers, c.debugOnly);
        CloseLogFile();

        EXPECT_EQ(lErrorCount, c.errors);
        EXPECT_EQ(lWarningCount, c.warnings);
        EXPECT_EQ(readLogFile(path).find(c.text) != std::string::npos, c.written);
        EXPECT_EQ(logBoxText().find(c.text) != std::string::npos, c.written);
        if (c.written)
            EXPECT_EQ(lastLineColour(), c.colour);
        else
            EXPECT_EQ(line, c.text) << "a dropped line is left as it was";
        forms::frmMain().mnuIncludeDebugInfo->setChecked(false);
    }
}

// Every kind of line stands out from the box's background enough to be read.
TEST_F(RunLogTest, EveryKindOfLineCanBeReadInTheLogBox)
{
    openLog();
    frmMain& w = forms::frmMain();
    w.mnuIncludeDebugInfo->setChecked(true);
    w.txtLogOutput->clear();
    for (const char* text : {"A plain line", "(error) An error line", "(warning) A warning line"})
        LogLine(text);
    LogDebug("[debug] A debug line");
    CloseLogFile();
    w.mnuIncludeDebugInfo->setChecked(false);
    // The box is hidden, and lines for a hidden box may still be waiting; they must be in the
    // document before its blocks are walked.
    FlushLogScreen();

    const QColor background = w.txtLogOutput->palette().color(QPalette::Base);
    int lines = 0;
    for (QTextBlock b = w.txtLogOutput->document()->begin(); b.isValid(); b = b.next()) {
        // A fragment is a stretch of text in one format, so a line in several colours would have
        // each of them checked.
        for (auto fragment = b.begin(); !fragment.atEnd(); ++fragment) {
            const QColor colour = fragment.fragment().charFormat().foreground().color();
            EXPECT_GE(contrastRatio(colour, background), 4.5) << fragment.fragment().text().toStdString();
            ++lines;
        }
    }
    // Without this, an empty box would pass, as the loop would have compared nothing.
    EXPECT_GE(lines, 4);
    saveScreenshot(w, "frmMain_log_colours");
    w.hide();
}

TEST_F(RunLogTest, TimeStampedLineComesBackToTheCaller)
{
    vb::setClockForTesting(localTime(2026, 12, 14, 19, 1, 3));
    const std::string path = openLog();
    std::string line = "Exporting";
    WriteLogEntry(line, true, true, false, false);
    // A line meant for the screen comes back with its stamp and CR LF; the one below, kept off the
    // screen, comes back with the stamp alone.
    EXPECT_EQ(line, "12/14/2026 7:01:03 PM: Exporting\r\n");
    std::string quiet = "Not shown";
    WriteLogEntry(quiet, true, false, false, false);
    EXPECT_EQ(quiet, "12/14/2026 7:01:03 PM: Not shown");
    CloseLogFile();
    EXPECT_NE(readLogFile(path).find("12/14/2026 7:01:03 PM: Exporting\r\n"), std::string::npos);
}

TEST_F(RunLogTest, BoxPastTenThousandCharactersLosesSixThousandAfterTheFirst)
{
    QTextEdit* box = forms::frmMain().txtLogOutput;
    std::string before = "A";
    for (int i = 1; i < 10001; ++i)
        before += static_cast<char>('a' + (i % 26));
    box->setPlainText(QString::fromStdString(before));
    // Qt counts the closing paragraph separator as a character, hence the 1 taken off.
    ASSERT_EQ(box->document()->characterCount() - 1, 10001);

    std::string line = "new line";
    WriteLogEntry(line, false, true, false, false);
    // Of the 10,001 characters, index 0 stays, 1 to 6000 go and 6001 to 10000 stay, so 4,001 stand
    // before the new line.
    const std::string expected = before.substr(0, 1) + before.substr(6001) + "new line\n";
    EXPECT_EQ(logBoxText() + "\n", expected + "\n");
}

TEST_F(RunLogTest, ClosedLogReachesScreenOnlyUntilADebugFlushReopensIt)
{
    const std::string path = openLog();
    CloseLogFile();
    LogLine("after close");
    EXPECT_EQ(readLogFile(path).find("after close"), std::string::npos);
    EXPECT_NE(logBoxText().find("after close"), std::string::npos);

    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);
    // With debug info ticked, logging this line opens the file again. Only the line after it is
    // looked for, so the test does not settle whether this one reaches the file too.
    LogLine("flushes and reopens");
    LogLine("back in the file");
    CloseLogFile();
    EXPECT_NE(readLogFile(path).find("back in the file"), std::string::npos);
}

TEST_F(RunLogTest, HiddenBoxGetsEveryLineInOrderOnceShown)
{
    // More lines than one batch of the hidden box, some of them left waiting, in runs of
    // two colours, and long enough together for the box to be trimmed on the way: past
    // 10,000 characters, the 6,000 that follow the first go before the next line.
    frmMain& window = forms::frmMain();
    // The test means something only while the box is hidden, since it is about lines held back
    // until the box is shown.
    ASSERT_FALSE(window.txtLogOutput->isVisible());
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        const std::string text =
            (i % 7 == 3 ? "(warning) line " : "line ") + std::to_string(i) + " " + std::string(i % 50, 'x');
        // The model trims before it appends, so the text may stand above 10,000 characters until
        // the next line arrives, and after the last one.
        if (expected.size() > 10000)
            expected = expected.substr(0, 1) + expected.substr(6001);
        std::string line = text;
        WriteLogEntry(line, false, true, false, false);
        expected += text + "\n";
    }
    window.show();
    const std::string shown = window.txtLogOutput->toPlainText().toStdString();
    window.hide();
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(window.txtLogOutput->textCursor().atEnd());
    // The last line is number 299, and 299 % 7 is 5, so it is a plain one in black; the last
    // warning was 297.
    EXPECT_EQ(lastLineColour(), QColor(0, 0, 0));
}

TEST_F(RunLogTest, LogThatCannotBeCreatedStillShowsOnScreen)
{
    // The parent folders do not exist, so the file cannot be created.
    OpenLogFile(programFolder + "/no/such/folder/log.TXT");
    EXPECT_FALSE(IsLogFileOpen());
    LogLine("(error) still counted");
    EXPECT_EQ(lErrorCount, 1);
    EXPECT_NE(logBoxText().find("still counted"), std::string::npos);
}

struct AgeCase
{
    const char* daysToKeep;
    int ageInDays;
    bool deleted;
};

// A file goes when its age is greater than the days to keep: at 30 days, 31 goes and 30 stays. An
// empty setting works as 0, "5 days" as 5, and halves round to the even number.
const AgeCase kAgeCases[] = {
    {"30", 31, true},  {"30", 30, false},   {"", 1, true},
    {"", 0, false},    {"5 days", 6, true}, {"4.5", 5, true}, // 4.5 rounds to 4
    {"5.5", 6, false},                                        // 5.5 rounds to 6
};

TEST_F(RunLogTest, OldLogsGoByCalendarDays)
{
    const std::time_t now = localTime(2026, 12, 14, 9, 0, 0);
    vb::setClockForTesting(now);
    fs::create_directories(programFolder + "/logs");
    int n = 0;
    for (const AgeCase& c : kAgeCases) {
        SCOPED_TRACE(std::string(c.daysToKeep) + " / " + std::to_string(c.ageInDays));
        forms::frmSettings().txtLogFileDays->setText(c.daysToKeep);
        // Names without an extension show that the cleanup does not pick files by name; the number
        // keeps the cases apart.
        const std::string file = programFolder + "/logs/any name " + std::to_string(n++);
        std::ofstream(file) << "x";
        // Late in the evening, so the age is in calendar days rather than hours.
        const std::time_t modified = localTime(2026, 12, 14 - c.ageInDays, 23, 59, 0);
        // At age 1 the file is from 23:59 the day before, only about nine hours before the 9:00
        // clock, yet it counts as a full day old.
        const utimbuf times{modified, modified};
        utime(file.c_str(), &times);
        CleanupOldLogs();
        EXPECT_EQ(!fs::exists(file), c.deleted);
        // Clears away a file that was rightly kept, so that it is not there for the next case; for
        // one already deleted this does nothing.
        fs::remove(file);
    }
}

} // namespace
