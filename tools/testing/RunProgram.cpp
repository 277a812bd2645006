/*
 * Runs a program to its end with empty input and returns its exit code and combined output. The
 * output goes to a temporary file, not a pipe, so a talkative child cannot block while the parent
 * waits. The file is read after the child ends, then removed.
 */
#include "tools/testing/RunProgram.h"

#include "tools/SqliteFileBuilder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tools {

ProgramResult runProgram(const std::vector<std::string>& argv)
{
    ProgramResult result;
    std::string pattern = (std::filesystem::temp_directory_path() / "velkar-run-XXXXXX").string();
    std::vector<char> outputPath(pattern.begin(), pattern.end());
    outputPath.push_back('\0');
    const int outputFd = mkstemp(outputPath.data());
    if (outputFd < 0)
        return result;
    // Only the name is needed; the child opens the file itself.
    close(outputFd);

    std::vector<char*> args;
    // The pointers refer to argv's own strings, so nothing is copied.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.data(), O_WRONLY | O_TRUNC, 0);
    // Must follow the opening of standard output, whose descriptor it duplicates.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        pid_t waited = 0;
        do
            waited = waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        // A child ended by a signal leaves exitCode at its initial value.
        if (waited == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        // A failed read must not skip the removal below.
        try {
            result.output = readTextFile(outputPath.data());
        } catch (...) {
        }
    }
    std::remove(outputPath.data());
    return result;
}

} // namespace tools
