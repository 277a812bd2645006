/*
 * Turns scheduled tasks into the crontab text of one account and puts that text in place as a
 * whole. crontabText checks the header values and joins what crontabEntry yields for the tasks;
 * crontabEntry builds the command once through crontabWord and repeats it behind the time fields
 * of each trigger. A single value that cannot be written makes the whole result nothing, so a task
 * is not dropped silently. writeCrontabFile takes the finished text.
 */
#include "platform/win/Crontab.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative numbers and so
// passing for control characters.
bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool isPlain(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           std::string_view("_/=.,:@+-").find(c) != std::string_view::npos;
}

// The five time fields of a trigger.
std::string timeFields(const TaskTrigger& trigger)
{
    std::string fields = std::to_string(minuteOf(trigger.StartTime)) + " " + std::to_string(hourOf(trigger.StartTime));
    switch (trigger.TriggerType) {
    case TASK_TIME_TRIGGER_WEEKLY: {
        std::string days;
        // Bit 0 stands for day 0, cron's Sunday: a mask of 0x22 has bits 1 and 5 set and gives
        // "1,5".
        for (int day = 0; day < 7; ++day) {
            if (trigger.DaysOfTheWeek & (1u << day))
                days += (days.empty() ? "" : ",") + std::to_string(day);
        }
        return fields + " * * " + days;
    }
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        return fields + " " + std::to_string(trigger.DayOfMonth) + " * *";
    default:
        return fields + " * * *";
    }
}

// write may take only part of the text, so the loop goes on from done. An interrupted call is
// repeated; a result of 0 counts as failure, which keeps the loop from spinning.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<std::string> crontabWord(const std::string& word, bool alwaysQuoted)
{
    bool plain = !word.empty() && !alwaysQuoted;
    for (size_t i = 0; i < word.size(); ++i) {
        if (isControl(word[i]) || (word[i] == '\\' && i + 1 < word.size() && word[i + 1] == '%'))
            return std::nullopt;
        plain = plain && isPlain(word[i]);
    }
    std::string quoted;
    if (!plain)
        quoted += '\'';
    // The word it's 5% comes out as 'it'\''s 5\%': the quote closes, an escaped one follows, and a
    // new quoted part opens.
    for (const char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c == '%')
            quoted += "\\%";
        else
            quoted += c;
    }
    if (!plain)
        quoted += '\'';
    return quoted;
}

std::optional<std::string> crontabEntry(const ScheduledTask& task)
{
    // The id stands unquoted in a comment line, where a newline would start a line that cron reads
    // as an entry.
    for (const char c : task.Id) {
        if (!isPlain(c))
            return std::nullopt;
    }
    std::optional<std::string> command = crontabWord(task.ApplicationName, true);
    if (!command)
        return std::nullopt;
    size_t start = 0;
    while (start < task.Parameters.size()) {
        // Without a further blank, find returns npos and min makes it the end of the text. Two
        // blanks in a row give an empty piece, which is skipped.
        const size_t end = std::min(task.Parameters.find(' ', start), task.Parameters.size());
        if (end > start) {
            const std::optional<std::string> argument = crontabWord(task.Parameters.substr(start, end - start));
            if (!argument)
                return std::nullopt;
            *command += " " + *argument;
        }
        start = end + 1;
    }
    std::string entry = "# task " + task.Id + "\n";
    for (const TaskTrigger& trigger : task.Triggers) {
        if (!isValidTrigger(trigger))
            return std::nullopt;
        entry += (task.enabled() ? "" : "#") + timeFields(trigger) + " " + *command + "\n";
    }
    return entry;
}

std::optional<std::string> crontabText(const std::string& account, const std::string& machineFolder,
                                       const std::vector<ScheduledTask>& tasks)
{
    // A value in quotes keeps its blanks; cron knows no escape inside them.
    const char quote = machineFolder.find('"') == std::string::npos ? '"' : '\'';
    for (const char c : machineFolder) {
        if (isControl(c) || c == quote)
            return std::nullopt;
    }
    for (const char c : account) {
        if (isControl(c))
            return std::nullopt;
    }
    std::string text = "# The scheduled tasks of the account " + account +
                       ", written by the machine's task scheduler\n"
                       "# on every change of a task: change them there. The lines of a disabled task are\n"
                       "# commented out.\n";
    text += std::string("VELKAR_MACHINE=") + quote + machineFolder + quote + "\n";
    for (const ScheduledTask& task : tasks) {
        const std::optional<std::string> entry = crontabEntry(task);
        if (!entry)
            return std::nullopt;
        text += *entry;
    }
    return text;
}

bool writeCrontabFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file. The close below runs even when this chain stops early.
    const bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace platform
