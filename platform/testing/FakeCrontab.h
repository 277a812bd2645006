#pragma once
// Test support: an account's crontab held in memory, put in place of the real one for
// the life of the object, so that tests of the task scheduler and its dialog see and
// set exactly what cron would hold, and can make reading or installing it fail.

#include "platform/process/CrontabTable.h"

namespace platform {

class FakeCrontab : public CrontabTable
{
public:
    FakeCrontab() { setCrontabTable(this); }
    ~FakeCrontab() override { setCrontabTable(nullptr); }
    FakeCrontab(const FakeCrontab&) = delete;
    FakeCrontab& operator=(const FakeCrontab&) = delete;

    std::optional<std::string> read() override
    {
        if (failReads)
            return std::nullopt;
        return text;
    }

    bool install(const std::string& newText) override
    {
        if (failInstalls)
            return false;
        text = newText;
        return true;
    }

    std::string text; // the installed table
    bool failReads = false;
    bool failInstalls = false;
};

} // namespace platform
