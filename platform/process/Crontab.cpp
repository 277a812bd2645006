/*
 * Converts scheduled tasks to crontab text and reads such text back. On the way out, mergeCrontab
 * drops the lines taskIdOfLine recognises and appends what crontabLines builds for each given
 * task. On the way back, taskIdOfLine reads the tag at a line's end and triggerOfLine the time
 * fields at its start. Both directions quote the machine folder through crontabWord with
 * alwaysQuoted set, so a tag is matched by comparing text, without unquoting. A value that cannot
 * be written makes the whole result empty, so no partial table comes out.
 */
#include "platform/process/Crontab.h"

#include "platform/files/MachineFolder.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace platform {
namespace {

bool isControl(char c)
{
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass as a control
    // character without this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// Compares ranges instead of asking the locale, so bytes above 0x7F are not plain and the word
// gets quoted.
bool isPlain(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           std::string_view("_/=.,:@+-").find(c) != std::string_view::npos;
}

// The five time fields of a trigger.
std::string timeFields(const TaskTrigger& trigger)
{
    // cron wants the minute before the hour: 18:45 becomes "45 18".
    std::string fields = std::to_string(minuteOf(trigger.StartTime)) + " " + std::to_string(hourOf(trigger.StartTime));
    switch (trigger.TriggerType) {
    case TASK_TIME_TRIGGER_WEEKLY: {
        std::string days;
        // Bit n stands for cron's weekday n, with 0 as Sunday: a mask of 0x0A has bits 1 and 3 set
        // and gives "1,3".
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

// The space before "#" matters: the shell starts a comment only at the beginning of a word.
constexpr std::string_view kTag = " # VELKAR task ";
constexpr std::string_view kMachine = " machine ";

// Such a word has no space, quote or "%", so an id can stand unquoted in the assignment and be cut
// out of the tag again.
bool isPlainWord(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), isPlain);
}

// The program and its arguments, each through crontabWord.
std::optional<std::string> commandOf(const ScheduledTask& task)
{
    std::optional<std::string> command = crontabWord(task.ApplicationName, true);
    if (!command)
        return std::nullopt;
    // Parameters are split at spaces only, and quotes in them do not group words. Runs of spaces
    // yield no empty arguments: "-a  b" gives "-a" and "b".
    size_t start = 0;
    while (start < task.Parameters.size()) {
        const size_t end = std::min(task.Parameters.find(' ', start), task.Parameters.size());
        if (end > start) {
            const std::optional<std::string> argument = crontabWord(task.Parameters.substr(start, end - start));
            if (!argument)
                return std::nullopt;
            *command += " " + *argument;
        }
        start = end + 1;
    }
    return command;
}

// A number field of a line: digits only, within [low, high].
std::optional<int> numberField(const std::string& field, int low, int high)
{
    // The limit of two digits also keeps std::stoi from throwing on a huge number. "08" is read as
    // 8, "008" is refused.
    if (field.empty() || field.size() > 2 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(field);
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

// Examples: "it's" becomes 'it'\''s', "50%" becomes '50\%', and an empty word becomes '' so that
// it still counts as an argument.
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
    // Nothing can be escaped inside single quotes, so a quote closes the quoted part, adds an
    // escaped quote and opens a new part.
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

std::optional<std::vector<std::string>> crontabLines(const ScheduledTask& task, const std::string& machineFolder)
{
    const std::optional<std::string> command = commandOf(task);
    const std::optional<std::string> folder = crontabWord(machineFolder, true);
    // The slash is required because the output folder is derived from the program's path.
    if (!command || !folder || !isPlainWord(task.Id) || task.ApplicationName.rfind('/') == std::string::npos)
        return std::nullopt;
    const std::string output = taskOutputPath(task);
    const std::optional<std::string> outputFile = crontabWord(output, true);
    const std::optional<std::string> outputFolder = crontabWord(output.substr(0, output.rfind('/')), true);
    if (!outputFile || !outputFolder)
        return std::nullopt;
    // The output file and its folder are the account's own, as the program's logs are.
    const std::string prepare = "umask 077; mkdir -p " + *outputFolder + "; ";
    // Assignments in front of a command reach only that command's environment. The closing space
    // keeps the last one apart from the program's word.
    const std::string environment =
        std::string(kMachineFolderVariable) + "=" + *folder + " " + kTaskVariable + "=" + task.Id + " ";
    const std::string redirect = " >>" + *outputFile + " 2>&1";
    // The tag has to come last, since taskIdOfLine compares the end of the line.
    const std::string tag = std::string(kTag) + task.Id + std::string(kMachine) + *folder + "\n";
    // What follows each trigger's time fields.
    const std::string run = " " + prepare + environment + *command + redirect + tag;
    std::vector<std::string> lines;
    for (const TaskTrigger& trigger : task.Triggers) {
        // Triggers are checked even for a disabled task, so a bad one gives nothing, while good
        // ones give an empty list.
        if (!isValidTrigger(trigger))
            return std::nullopt;
        if (task.enabled())
            lines.push_back(timeFields(trigger) + run);
    }
    return lines;
}

std::optional<std::string> taskIdOfLine(const std::string& line, const std::string& machineFolder)
{
    const std::optional<std::string> folder = crontabWord(machineFolder, true);
    if (!folder)
        return std::nullopt;
    const std::string ending = std::string(kMachine) + *folder;
    if (line.size() < ending.size() || line.compare(line.size() - ending.size(), ending.size(), ending) != 0)
        return std::nullopt;
    const std::string head = line.substr(0, line.size() - ending.size());
    // Searching from the end finds the real tag even if the command itself contains the same text.
    const size_t tag = head.rfind(kTag);
    if (tag == std::string::npos)
        return std::nullopt;
    std::string id = head.substr(tag + kTag.size());
    if (!isPlainWord(id))
        return std::nullopt;
    return id;
}

std::optional<TaskTrigger> triggerOfLine(const std::string& line)
{
    std::string fields[5];
    size_t at = 0;
    // Each field needs a space after it, so a line that stops at the fifth field is refused. Two
    // spaces in a row produce an empty field, which the checks below reject.
    for (std::string& field : fields) {
        const size_t end = line.find(' ', at);
        if (end == std::string::npos)
            return std::nullopt;
        field = line.substr(at, end - at);
        at = end + 1;
    }
    const std::optional<int> minute = numberField(fields[0], 0, 59);
    const std::optional<int> hour = numberField(fields[1], 0, 23);
    if (!minute || !hour || fields[3] != "*")
        return std::nullopt;
    TaskTrigger trigger;
    // The line holds only a time of day; the current time supplies the date.
    trigger.StartTime = atTimeOfDay(std::time(nullptr), *hour, *minute);
    if (fields[2] == "*" && fields[4] == "*")
        return trigger;
    if (fields[2] == "*") {
        trigger.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
        size_t from = 0;
        // With "<=", a trailing comma leaves one last empty item, which is refused. "1,3" sets
        // 0x02, then 0x08, giving 0x0A.
        while (from <= fields[4].size()) {
            const size_t end = std::min(fields[4].find(',', from), fields[4].size());
            const std::optional<int> day = numberField(fields[4].substr(from, end - from), 0, 6);
            if (!day)
                return std::nullopt;
            trigger.DaysOfTheWeek |= static_cast<WORD>(1u << *day);
            from = end + 1;
        }
        return trigger;
    }
    const std::optional<int> day = numberField(fields[2], 1, 31);
    // The weekday must be "*" here, because cron fires when either day field matches if both are
    // restricted.
    if (!day || fields[4] != "*")
        return std::nullopt;
    trigger.TriggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
    trigger.DayOfMonth = static_cast<int16_t>(*day);
    return trigger;
}

// A task that is disabled or not in the list loses its lines, so removing a task means merging
// without it.
std::optional<std::string> mergeCrontab(const std::string& installed, const std::string& machineFolder,
                                        const std::vector<ScheduledTask>& tasks)
{
    std::string merged;
    size_t start = 0;
    while (start < installed.size()) {
        const size_t end = installed.find('\n', start);
        const size_t next = end == std::string::npos ? installed.size() : end + 1;
        const std::string line = installed.substr(start, (end == std::string::npos ? installed.size() : end) - start);
        // Copies from the installed text, not from line, so that the line break is kept exactly as
        // it was.
        if (!taskIdOfLine(line, machineFolder))
            merged.append(installed, start, next - start);
        start = next;
    }
    // Collected apart from the kept lines, so that a missing final line break is added only when
    // something follows.
    std::string added;
    for (const ScheduledTask& task : tasks) {
        const std::optional<std::vector<std::string>> lines = crontabLines(task, machineFolder);
        if (!lines)
            return std::nullopt;
        for (const std::string& line : *lines)
            added += line;
    }
    // A last line without its line break gets one before anything follows it.
    if (!added.empty() && !merged.empty() && merged.back() != '\n')
        merged += '\n';
    return merged + added;
}

} // namespace platform
