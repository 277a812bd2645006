#include "export/base/RunLog.h"

#include "export/base/App.h"
#include "export/base/ErrorHandling.h"
#include "export/base/ErrorLine.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/OptionControls.h"
#include "export/base/Prompt.h"
#include "export/base/RunLogFile.h"
#include "export/base/StatementGuard.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "platform/db/DiskErrors.h"
#include "platform/text/Cp1252.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

std::string strLogFilePath;
std::string strLastErrorLine;
std::string strDiskReason;
int32_t lErrorCount = 0;
int32_t lWarningCount = 0;
int32_t lObjectsLeftOutCount = 0;
int32_t lLogLinesLost = 0;
std::string strLogLinesLostReason;

void CountObjectLeftOut()
{
    ++lObjectsLeftOutCount;
}

namespace {

// Whether OpenLogFile made this run's log file.
bool g_logMade = false;

void noteLostLines(int lines, int error)
{
    if (lines <= 0)
        return;
    if (lLogLinesLost == 0)
        strLogLinesLostReason = std::strerror(error);
    lLogLinesLost += lines;
}

void noteLostLine(int error)
{
    noteLostLines(1, error);
}

// Counts the lines the log file could not write (a batch refused by a full disk).
void noteLinesTheFileLost()
{
    int error = 0;
    const int lost = takeLostLogLines(&error);
    noteLostLines(lost, error);
}

// The time stamp of a line, formatted once per second: a run writes many lines a second.
const std::string& timeStampNow()
{
    static std::time_t second = -1;
    static std::string text;
    const std::time_t now = vb::Clock();
    if (now != second) {
        text = vb::GeneralDate(now);
        second = now;
    }
    return text;
}

// The line colours of the log box, on its white background: error lines red, warning
// lines dark yellow, debug lines green, each dark enough to be read there (a contrast of
// at least 4.5:1; pure red, yellow and green give 4:1, 1.1:1 and 1.4:1).
const QColor kBlack(0, 0, 0);
const QColor kRed(200, 0, 0);
const QColor kYellow(153, 102, 0);
const QColor kGreen(0, 128, 0);

bool debugInfoIncluded()
{
    // Without a window (a tool or benchmark that runs the machinery alone) there is no
    // debug option to tick.
    const QAction* option = optionControls().mnuIncludeDebugInfo;
    return option != nullptr && option->isChecked();
}

// Lines on their way to the log box. While the window is shown they are appended in
// batches, at most every 50 ms: laying out and scrolling the box for every line would
// cost a run far more than writing the line. A hidden box takes them in batches of
// kHiddenBatch lines, and every waiting line the moment the box is shown, a box pops
// up over it or the log closes; the lines and their order are the same either way.
struct PendingLine
{
    QString text;
    QColor colour;
};
std::vector<PendingLine> g_pendingScreen;
std::chrono::steady_clock::time_point g_lastScreenFlush;
constexpr size_t kHiddenBatch = 256;

// Brings the box up to date when it is shown, before it paints.
class ShowCatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            FlushLogScreen();
        return QObject::eventFilter(watched, event);
    }
};

// The box the show catcher watches; a new box (a new main window) gets one of its own.
QPointer<QTextEdit> g_watchedBox;

void watchShowOf(QTextEdit* box)
{
    if (g_watchedBox == box)
        return;
    g_watchedBox = box;
    box->installEventFilter(new ShowCatcher(box));
}

// Appends the waiting lines to the box, each run of lines of one colour in one insertion.
// Before each line the box is trimmed as it always was: past 10,000 characters, the 6,000
// that follow its first character go. Line ends are shown as the box's own paragraph
// breaks, one character each, so the box's length is known without asking it.
void insertLines(QTextDocument* doc, QTextCursor& cursor, const std::vector<PendingLine>& lines)
{
    QString run;
    QColor runColour;
    const auto insertRun = [&] {
        if (run.isEmpty())
            return;
        cursor.movePosition(QTextCursor::End);
        QTextCharFormat format;
        format.setForeground(runColour);
        cursor.insertText(run, format);
        run.clear();
    };
    qsizetype length = doc->characterCount() - 1;
    for (const PendingLine& line : lines) {
        if (length > 10000) {
            insertRun();
            QTextCursor trim(doc);
            trim.setPosition(1);
            trim.setPosition(6001, QTextCursor::KeepAnchor);
            trim.removeSelectedText();
            length = doc->characterCount() - 1;
        }
        if (!run.isEmpty() && line.colour != runColour)
            insertRun();
        runColour = line.colour;
        run += line.text;
        length += line.text.size();
    }
    insertRun();
}

void appendToScreen(const std::string& text, const QColor& colour)
{
    QTextEdit* box = optionControls().txtLogOutput;
    if (box == nullptr)
        return;
    QString shown = QString::fromStdString(text);
    shown.remove(QLatin1Char('\r'));
    g_pendingScreen.push_back({std::move(shown), colour});
    if (box->isVisible() ? std::chrono::steady_clock::now() - g_lastScreenFlush >= std::chrono::milliseconds(50)
                         : g_pendingScreen.size() >= kHiddenBatch) {
        FlushLogScreen();
    } else {
        watchShowOf(box);
    }
}

std::string caption(QLabel* label)
{
    return label->text().toStdString();
}

void headerRow(std::string text, bool skipMarkers = false)
{
    WriteLogEntry(text, false, true, skipMarkers, false);
}

} // namespace

void WriteLogEntry(std::string& strText, bool bTimeStamp, bool bShowOnScreen, bool bSkipMarkers, bool bDebugOnly)
{
    if (bDebugOnly && !debugInfoIncluded())
        return;

    QColor colour = kBlack;
    if (!bSkipMarkers) {
        if (vb::ContainsNoCase(strText, "(error)")) {
            ++lErrorCount;
            strLastErrorLine = strText;
            NoteDiskReason(strText);
            colour = kRed;
        }
        if (vb::ContainsNoCase(strText, "(warning)")) {
            ++lWarningCount;
            colour = kYellow;
        }
        if (bDebugOnly)
            colour = kGreen;
    }

    if (bTimeStamp)
        strText = timeStampNow() + ": " + strText;

    if (writeLogLine(strText))
        noteLinesTheFileLost();

    if (bShowOnScreen) {
        strText += "\r\n";
        appendToScreen(strText, colour);
    }

    vb::DoEvents();

    if (debugInfoIncluded())
        FlushLogFile();
}

namespace {
std::vector<std::string> g_runCauses;
}

bool NoteRunCause(const std::string& cause)
{
    if (std::find(g_runCauses.begin(), g_runCauses.end(), cause) != g_runCauses.end())
        return false;
    g_runCauses.push_back(cause);
    return true;
}

const std::vector<std::string>& RunCauses()
{
    return g_runCauses;
}

void NoteDiskReason(const std::string& text)
{
    if (const std::string reason = db::diskReasonIn(text); !reason.empty())
        strDiskReason = reason;
}

void LogLine(const std::string& text)
{
    std::string line = text;
    WriteLogEntry(line, true, true, false, false);
}

void LogDebug(const std::string& text)
{
    std::string line = text;
    WriteLogEntry(line, true, true, false, true);
}

std::string GenerateNewLogFileName()
{
    std::string path;
    StatementGuard guard([](const VbError& e) {
        ShowErrorMessage(ErrorLine("(error):", e, ModuleTail("GenerateNewLogFileName", "OlvaneVersion")), false);
    });
    std::string folder;
    if (bHotMode) {
        guard([&] { folder = fso::GetParentFolderName(optionControls().txtDatabasePath->text().toStdString()); });
    } else {
        folder = App::Path() + "/logs";
        guard([&] {
            if (!fso::FolderExists(folder))
                fso::CreateFolder(folder);
        });
        guard([&] { CleanupOldLogs(); });
    }
    // A run that starts in the second another one's log was named in gets the next
    // second's name: OpenLogFile would otherwise replace that log.
    const auto nameAt = [&](std::time_t when) {
        return folder + "/" + App::EXEName() + "_Log_" + vb::RunStamp(when) + ".TXT";
    };
    path = nameAt(vb::Clock());
    for (int wait = 0; wait < 3 && fso::FileExists(path); ++wait) {
        vb::SleepUntilNextSecond();
        path = nameAt(vb::Clock());
    }
    strLogFilePath = path;
    return path;
}

void OpenLogFile(const std::string& strPath)
{
    // Every step that fails is skipped without a report.
    StatementGuard guard([](const VbError&) {});
    guard([&] {
        if (fso::FileExists(strPath))
            fso::DeleteFile(strPath);
    });
    closeLogFile();
    takeLostLogLines(nullptr); // the lines an earlier log lost are not this run's
    lLogLinesLost = 0;
    strLogLinesLostReason.clear();
    const bool created = createLogFile(strPath);
    g_logMade = logFileIsOpen();
    if (!created) {
        const int error = errno;
        // A log made without its byte-order mark has lost its first line.
        if (logFileIsOpen())
            noteLostLine(error);
        std::fprintf(stderr, "%s: the run log %s cannot be written: %s\n", prompt::kProgramTitle, strPath.c_str(),
                     std::strerror(error));
    }

    const std::string rule(64, '=');
    guard([&] { headerRow(rule); });
    guard([&] {
        headerRow("Running " + App::EXEName() + ", version " + std::to_string(App::Major()) + "." +
                  std::to_string(App::Minor()) + "." + std::to_string(App::Revision()) + "\r\n");
    });
    guard([&] {
        headerRow("Running VELKAR Export logged in as: " + objWorkStationInfo().Domain() + "\\" +
                  objWorkStationInfo().UserName());
    });
    guard([&] { headerRow("Local Olvane version=" + strServerVersion); });
    guard([&] { headerRow("Local Olvane server name=" + objWorkStationInfo().ComputerName()); });
    const OptionControls& window = optionControls();
    guard([&] { headerRow("Local subscriber count=" + caption(window.lblMailUsersCount)); });
    guard([&] { headerRow("Local call handler count=" + caption(window.lblCallHandlerCount)); });
    guard([&] { headerRow("Local distribution list count=" + caption(window.lblDLCount)); });
    guard([&] { headerRow("Local interview handler count=" + caption(window.lblInterviewHandlerCount)); });
    guard([&] { headerRow("Local routing rules count=" + caption(window.lblRuleCount)); });
    guard([&] { headerRow("Local time=" + vb::Now()); });
    guard([&] { headerRow(rule); });
    guard([&] { headerRow("**Search for '(error)' or '(warning)' strings in the log for problems**\r\n", true); });

    lWarningCount = 0;
    lErrorCount = 0;
    lObjectsLeftOutCount = 0;
    strLastErrorLine.clear();
    strDiskReason.clear();
    g_runCauses.clear();
}

void FlushLogFile()
{
    closeLogFile();
    noteLinesTheFileLost();
    // A log this run made that cannot be opened again loses whatever follows.
    if (!reopenLogFile(strLogFilePath) && g_logMade)
        noteLostLine(errno);
}

void FlushLogScreen()
{
    QTextEdit* box = optionControls().txtLogOutput;
    if (box == nullptr || g_pendingScreen.empty())
        return;
    QTextDocument* doc = box->document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    insertLines(doc, cursor, g_pendingScreen);
    cursor.endEditBlock();
    box->setTextCursor(cursor);
    g_pendingScreen.clear();
    g_lastScreenFlush = std::chrono::steady_clock::now();
}

void CloseLogFile()
{
    FlushLogScreen();
    closeLogFile();
    noteLinesTheFileLost();
}

bool IsLogFileOpen()
{
    return logFileIsOpen();
}

void CleanupOldLogs()
{
    const std::string logs = App::Path() + "/logs";
    if (!fso::FolderExists(logs))
        return;
    const int64_t daysToKeep = vb::RoundHalfEven(vb::Val(optionsDialogControls().txtLogFileDays->text().toStdString()));

    // Calendar-day boundaries between two local times.
    const auto dayNumber = [](std::time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        tm.tm_hour = 12; // noon keeps daylight-saving shifts from moving the day
        tm.tm_min = tm.tm_sec = 0;
        tm.tm_isdst = -1;
        return static_cast<int64_t>(timegm(&tm) / 86400);
    };
    const int64_t today = dayNumber(vb::Clock());

    std::vector<std::string> files;
    try {
        files = fso::FilesIn(logs);
    } catch (const VbError&) {
        return;
    }
    for (const std::string& file : files) {
        try {
            if (today - dayNumber(fso::FileDateTime(file)) > daysToKeep)
                fso::DeleteFile(file);
        } catch (const VbError&) {
            // A file that cannot be deleted stays; the next one is tried.
        }
    }
}
