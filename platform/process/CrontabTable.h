#pragma once
// The account's crontab as cron holds it: the task scheduler reads it and installs a
// changed one through this interface, and only through it. The real one runs the
// system's crontab program; tests put an in-memory table or another account's crontab
// in its place with setCrontabTable.

#include <optional>
#include <string>
#include <vector>

namespace platform {

class CrontabTable
{
public:
    virtual ~CrontabTable() = default;

    // The whole installed table, byte for byte; an empty text when the account has no
    // crontab. Nothing when it cannot be read.
    virtual std::optional<std::string> read() = 0;

    // Installs the text as the account's whole table. False when cron refuses it or it
    // cannot be installed; the installed table is then unchanged.
    virtual bool install(const std::string& text) = 0;
};

// The table of the crontab program: `<command> -l` reads it, `<command> -` installs
// the text given on standard input. The command is an absolute path with its first
// arguments (e.g. "-u", "<account>"); it is started without a shell and killed when it
// has not ended within 20 seconds.
class CrontabProgram : public CrontabTable
{
public:
    static constexpr const char* kCrontab = "/usr/bin/crontab";

    explicit CrontabProgram(std::vector<std::string> command = {kCrontab}) : m_command(std::move(command)) {}

    std::optional<std::string> read() override;
    bool install(const std::string& text) override;

private:
    std::vector<std::string> m_command;
};

// The table the task scheduler uses: the current account's crontab through the crontab
// program, unless setCrontabTable put another in its place.
CrontabTable& crontabTable();

// Puts a table in place of the account's crontab (nullptr: the real one again). The
// table must outlive its use; only tests call this.
void setCrontabTable(CrontabTable* table);

} // namespace platform
