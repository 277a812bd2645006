/*
 * Starts child processes with posix_spawn and collects their exit status with waitpid. Both run
 * and start go through spawn, which builds the child's environment anew from the test's own on
 * each call. After that, run does the waiting itself, while a pid from start belongs to the
 * caller, who has to hand it to stop or killNow to have it reaped. Standard input and standard
 * error are redirected; standard output stays the test's own.
 */
#include "tests/ProgramRunner.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<std::string> childEnvironment(const std::string& machineFolder, Session session,
                                          const std::vector<std::string>& extra)
{
    const auto replaced = [&](const std::string& entry) {
        for (const char* name :
             {"VELKAR_MACHINE=", "QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY=", "ODBCSYSINI=", "ODBCINI="})
            if (entry.rfind(name, 0) == 0)
                return true;
        // The comparison runs up to and including the first '=', so only a whole name matches: for
        // "VELKAR_FAULT_PLAN=report=x" the first 18 characters count, and an entry for a longer
        // name that starts the same way is kept.
        for (const std::string& added : extra)
            if (entry.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0)
                return true;
        return session == Session::NoDisplay && entry.rfind("XDG_RUNTIME_DIR=", 0) == 0;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e))
            env.emplace_back(*e);
    env.push_back("VELKAR_MACHINE=" + machineFolder);
    if (session == Session::Offscreen)
        env.push_back("QT_QPA_PLATFORM=offscreen");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

} // namespace

pid_t ProgramRunner::spawn(const std::vector<std::string>& argv, const std::string& stderrFile) const
{
    std::vector<std::string> env = childEnvironment(m_machineFolder, m_session, m_extraEnvironment);
    std::vector<char*> args;
    // The arrays only borrow the strings' buffers, so argv and env must live until posix_spawn
    // returns. Both arrays end in a null pointer, as the call requires.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program. It
    // returns an error number rather than setting errno.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

ProgramResult ProgramRunner::run(const std::vector<std::string>& argv, int timeoutSeconds) const
{
    ProgramResult result;
    char path[] = "/tmp/velkar-stderr-XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    const pid_t pid = spawn(argv, path);
    if (pid > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child still runs, which lets the loop check the
        // deadline about every 20 ms.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                result.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!result.timedOut && WIFEXITED(status))
            result.status = WEXITSTATUS(status);
    }
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    result.standardError = ss.str();
    unlink(path);
    return result;
}

pid_t ProgramRunner::start(const std::vector<std::string>& argv, const std::string& stderrFile) const
{
    return spawn(argv, stderrFile);
}

void ProgramRunner::stop(pid_t pid)
{
    // A failed start gives -1, and kill with -1 or 0 would signal many processes instead of one.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 100 tries 20 ms apart give the program about two seconds to end on SIGTERM.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void ProgramRunner::killNow(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    // Once this wait returns the process is gone, so the files it left no longer change under the
    // caller.
    waitpid(pid, nullptr, 0);
}

ProgramFolders makeProgramFolders(const std::string& prefix, std::initializer_list<const char*> programFiles)
{
    // mkdtemp overwrites the six X's in place, so pattern afterwards holds the real root path.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    ProgramFolders folders{pattern, pattern + "/program", pattern + "/machine"};
    std::filesystem::create_directories(folders.program);
    for (const char* file : programFiles)
        std::filesystem::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/" + file, folders.program + "/" + file);
    return folders;
}
