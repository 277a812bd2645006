/*
 * Forks a child that marks the folder, then waits for it, so its process is gone when the result
 * is returned.
 */
#include "export/testing/EndedRunMark.h"

#include "export/run/RunFolderMark.h"

#include <sys/wait.h>
#include <unistd.h>

bool markAsEndedRun(const std::string& folder)
{
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The child leaves by _exit, which skips the exit handlers and stream flushing inherited
        // from the test process.
        try {
            MarkRunFolder(folder);
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    int status = -1;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
