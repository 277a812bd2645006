#pragma once
// When a scheduled task runs: a trigger of the task scheduler (daily, weekly on some
// days, or monthly on one day of the month, at a time of day, from a first day on), the
// sentence that describes it and the next time it fires. All times are local.

#include "platform/kernel/WinTypes.h"

#include <ctime>
#include <optional>
#include <string>

namespace platform {

// Trigger types, in the Windows task scheduler's numbering. Only these three are kept.
constexpr int16_t TASK_TIME_TRIGGER_DAILY = 1;
constexpr int16_t TASK_TIME_TRIGGER_WEEKLY = 2;
constexpr int16_t TASK_TIME_TRIGGER_MONTHLYDATE = 3;

// Days of the week for a weekly trigger, as a mask.
constexpr WORD TASK_SUNDAY = 0x01;
constexpr WORD TASK_MONDAY = 0x02;
constexpr WORD TASK_TUESDAY = 0x04;
constexpr WORD TASK_WEDNESDAY = 0x08;
constexpr WORD TASK_THURSDAY = 0x10;
constexpr WORD TASK_FRIDAY = 0x20;
constexpr WORD TASK_SATURDAY = 0x40;
constexpr WORD kAllDaysOfTheWeek = 0x7F;

struct TaskTrigger
{
    int16_t TriggerType = TASK_TIME_TRIGGER_DAILY;
    // The first day on which the trigger fires (its time of day is not used).
    std::time_t BeginDay = 0;
    // The time of day at which it fires (hours and minutes; the date and seconds are not used).
    std::time_t StartTime = 0;
    // Weekly: the days it fires on, a mask of TASK_SUNDAY ... TASK_SATURDAY.
    WORD DaysOfTheWeek = 0;
    // Monthly: the day of the month it fires on, 1 to 31 (a month without it is skipped).
    int16_t DayOfMonth = 1;

    bool operator==(const TaskTrigger&) const = default;
};

// True for a trigger the scheduler can keep: one of the three types, a weekly trigger
// with at least one day (and no bit beyond Saturday), a day of the month from 1 to 31.
bool isValidTrigger(const TaskTrigger& trigger);

// A sentence describing the trigger: "At 18:45 every day, starting 14-Dec-2026",
// "At 02:30 every Mon, Fri of every week, starting 14-Dec-2026" or
// "At 06:00 on day 14 of every month, starting 14-Dec-2026"; "Invalid schedule" for a
// trigger isValidTrigger refuses.
std::string triggerText(const TaskTrigger& trigger);

// The first time at or after now at which the trigger fires, not before its first day;
// nothing for an invalid trigger.
std::optional<std::time_t> nextTriggerTime(const TaskTrigger& trigger, std::time_t now);

// The hour and minute of a time of day, and the date of a day, in local time.
int hourOf(std::time_t t);
int minuteOf(std::time_t t);

// The same day as t at the given hour and minute (second 0), in local time.
std::time_t atTimeOfDay(std::time_t t, int hour, int minute);

// "DD-MMM-YYYY" with the English month abbreviation, e.g. "14-Dec-2026".
std::string dayText(std::time_t t);

} // namespace platform
