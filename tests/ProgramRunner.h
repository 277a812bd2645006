#pragma once
// Runs the suite's real programs from end-to-end tests: each in a process of its own,
// by argument vector, with the machine folder and the offscreen platform in its
// environment, its standard error captured, and a time limit after which it is killed.

#include <initializer_list>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult
{
    int status = -1; // exit status; -1 when it was killed or did not start
    std::string standardError;
    bool timedOut = false;
};

// The session a program runs in: the offscreen platform the tests choose, or a box
// without a display where nobody chose a platform and no runtime folder is named (as
// cron starts a scheduled task).
enum class Session { Offscreen, NoDisplay };

class ProgramRunner
{
public:
    // Programs run with VELKAR_MACHINE=machineFolder, no DISPLAY, ODBCSYSINI or ODBCINI of
    // the test's own, and QT_QPA_PLATFORM=offscreen (Offscreen) or neither that nor
    // XDG_RUNTIME_DIR (NoDisplay).
    explicit ProgramRunner(std::string machineFolder, Session session = Session::Offscreen)
        : m_machineFolder(std::move(machineFolder)), m_session(session)
    {
    }

    // "NAME=value" entries the programs get on top of the environment above, replacing
    // any of the same name (a fault plan, say).
    void setExtraEnvironment(std::vector<std::string> entries) { m_extraEnvironment = std::move(entries); }

    // Runs to its end, or kills it after timeoutSeconds.
    ProgramResult run(const std::vector<std::string>& argv, int timeoutSeconds = 120) const;

    // Starts it in the background, its standard error into the file given (none: thrown
    // away); the process id.
    pid_t start(const std::vector<std::string>& argv, const std::string& stderrFile = "/dev/null") const;
    // Stops a background process (SIGTERM, then SIGKILL) and reaps it.
    static void stop(pid_t pid);
    // Kills a background process at once (SIGKILL), as a power cut would, and reaps it.
    static void killNow(pid_t pid);

private:
    pid_t spawn(const std::vector<std::string>& argv, const std::string& stderrFile) const;
    std::string m_machineFolder;
    Session m_session;
    std::vector<std::string> m_extraEnvironment;
};

// The folders of one end-to-end test: a fresh root under /tmp named from prefix, a program
// folder in it holding copies of the given files of the build's program folder, and the
// path of a machine folder beside it (made by whoever builds the machine). Empty paths
// when the root cannot be made.
struct ProgramFolders
{
    std::string root;
    std::string program;
    std::string machine;
};
ProgramFolders makeProgramFolders(const std::string& prefix, std::initializer_list<const char*> programFiles);
