/*
 * Validates a task's schedule, describes it in words and works out when it next fires, all in the
 * local time zone. A trigger draws its clock time from StartTime and its first possible day from
 * BeginDay; the other half of each value is ignored. Both triggerText and nextTriggerTime check
 * isValidTrigger first, so the later switches can treat their default case as daily. The search
 * for the next run tries one calendar day after another and asks firesOn about each.
 */
#include "platform/process/TaskTrigger.h"

#include <cstdio>

namespace platform {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A day as far ahead as a trigger may wait: a monthly trigger on day 31 skips two
// months at most, and a first day may lie ahead of today.
constexpr int kDaysToSearch = 400;

std::tm local(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

bool dayBefore(const std::tm& a, const std::tm& b)
{
    if (a.tm_year != b.tm_year)
        return a.tm_year < b.tm_year;
    if (a.tm_mon != b.tm_mon)
        return a.tm_mon < b.tm_mon;
    return a.tm_mday < b.tm_mday;
}

bool firesOn(const TaskTrigger& trigger, const std::tm& day)
{
    switch (trigger.TriggerType) {
    case TASK_TIME_TRIGGER_WEEKLY:
        // Bit 0 is Sunday, matching tm_wday and the order of kDays; Monday and Wednesday together
        // are 2 + 8 = 10.
        return (trigger.DaysOfTheWeek & (1u << day.tm_wday)) != 0;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        // A month without this day never matches, so day 31 skips April rather than firing on the
        // 30th.
        return day.tm_mday == trigger.DayOfMonth;
    default:
        return true;
    }
}

} // namespace

bool isValidTrigger(const TaskTrigger& trigger)
{
    switch (trigger.TriggerType) {
    case TASK_TIME_TRIGGER_DAILY:
        return true;
    case TASK_TIME_TRIGGER_WEEKLY:
        return trigger.DaysOfTheWeek != 0 && (trigger.DaysOfTheWeek & ~kAllDaysOfTheWeek) == 0;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        return trigger.DayOfMonth >= 1 && trigger.DayOfMonth <= 31;
    default:
        return false;
    }
}

int hourOf(std::time_t t)
{
    return local(t).tm_hour;
}

int minuteOf(std::time_t t)
{
    return local(t).tm_min;
}

std::time_t atTimeOfDay(std::time_t t, int hour, int minute)
{
    std::tm tm = local(t);
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    // Lets mktime decide whether daylight saving applies at the new time; the flag copied from t
    // could be wrong if the clocks change that day.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string dayText(std::time_t t)
{
    const std::tm tm = local(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%s-%04d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900);
    return text;
}

std::string triggerText(const TaskTrigger& trigger)
{
    if (!isValidTrigger(trigger))
        return "Invalid schedule";
    char at[16];
    std::snprintf(at, sizeof at, "At %02d:%02d ", hourOf(trigger.StartTime), minuteOf(trigger.StartTime));
    std::string text = at;
    switch (trigger.TriggerType) {
    case TASK_TIME_TRIGGER_WEEKLY: {
        text += "every ";
        const char* separator = "";
        for (int day = 0; day < 7; ++day) {
            if (trigger.DaysOfTheWeek & (1u << day)) {
                text += separator;
                text += kDays[day];
                separator = ", ";
            }
        }
        text += " of every week";
        break;
    }
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        text += "on day " + std::to_string(trigger.DayOfMonth) + " of every month";
        break;
    default:
        text += "every day";
        break;
    }
    return text + ", starting " + dayText(trigger.BeginDay);
}

std::optional<std::time_t> nextTriggerTime(const TaskTrigger& trigger, std::time_t now)
{
    if (!isValidTrigger(trigger))
        return std::nullopt;
    const std::tm today = local(now);
    const std::tm begin = local(trigger.BeginDay);
    // Starts at the later of the two days, so nothing fires before BeginDay and past days don't
    // use up the search range.
    const std::tm& first = dayBefore(begin, today) ? today : begin;
    for (int i = 0; i < kDaysToSearch; ++i) {
        std::tm candidate{};
        candidate.tm_year = first.tm_year;
        candidate.tm_mon = first.tm_mon;
        // May run past the end of the month: 31 January plus 1 gives day 32, which mktime turns
        // into 1 February.
        candidate.tm_mday = first.tm_mday + i;
        candidate.tm_hour = hourOf(trigger.StartTime);
        candidate.tm_min = minuteOf(trigger.StartTime);
        candidate.tm_isdst = -1;
        const std::time_t when = std::mktime(&candidate); // also normalises the day and sets the weekday
        // The weekday and date are valid only after mktime, so firesOn must come after it. A time
        // equal to now still counts, but at 10:00:30 today's 10:00 run has passed.
        if (when != -1 && when >= now && firesOn(trigger, candidate))
            return when;
    }
    return std::nullopt;
}

} // namespace platform
