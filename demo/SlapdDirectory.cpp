/*
 * Runs an OpenLDAP slapd out of one folder: startSlapd writes the configuration, loads the LDIF
 * with slapadd and launches the detached server, and stopSlapd ends it later. The two are linked
 * by the folder's pid file alone, so a different process can do the stopping. The order matters:
 * the database is filled before slapd opens it, and a start counts as successful only once the pid
 * file holds a process id and the port accepts connections. SlapdServer ties the pair to the life
 * of an object.
 */
#include "demo/SlapdDirectory.h"

#include "demo/DirectorySchema.h"

#include "platform/process/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace demo {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";

// Runs a program (argument vector, absolute path) with its standard output in a log file
// and waits for it up to the time limit: its exit status, or -1 when it did not end in
// time (it is killed) or could not be started.
int runWithLimit(const std::vector<std::string>& argv, const std::string& logPath, std::chrono::seconds limit)
{
    const DWORD pid = platform::spawnProcess(argv, {.hidden = true, .workingFolder = {}, .stdoutFile = logPath});
    if (pid == 0)
        return -1;
    // The wait takes milliseconds: a limit of 60 seconds becomes 60000.
    if (platform::waitForProcess(pid, static_cast<DWORD>(limit.count() * 1000)) != WAIT_OBJECT_0) {
        // SIGKILL cannot be caught or ignored, so the wait that follows needs no limit; after it
        // the program no longer holds the folder's files.
        kill(static_cast<pid_t>(pid), SIGKILL);
        platform::waitForProcess(pid, INFINITE);
        return -1;
    }
    return platform::exitCodeOf(pid);
}

// Probes by making a real TCP connection and closing it at once, without sending any LDAP.
bool accepting(int port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

// Gives 0 when the file is missing or holds no number yet. Callers must test for a value above 0
// before signalling, because kill() takes 0 and negative numbers as process groups.
pid_t pidIn(const std::string& folder)
{
    std::ifstream in(folder + "/slapd.pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

void writeConfiguration(const std::string& folder, const SlapdOptions& options)
{
    {
        // The inner block closes the schema file, so its text is on disk before anything includes
        // it.
        std::ofstream schema(folder + "/ad-classes.schema", std::ios::trunc);
        schema << directorySchema();
    }
    std::ofstream conf(folder + "/slapd.conf", std::ios::trunc);
    conf << "include /etc/ldap/schema/core.schema\n"
         << "include " << quoted(folder + "/ad-classes.schema") << "\n"
         << "pidfile " << quoted(folder + "/slapd.pid") << "\n"
         << "argsfile " << quoted(folder + "/slapd.args") << "\n"
         << "modulepath /usr/lib/ldap\n"
         << "moduleload back_mdb\n";
    // This is a global directive, so it has to stand before the "database" line; what follows that
    // line belongs to the database.
    if (options.refuseAnonymous)
        conf << "disallow bind_anon\n";
    // The size limit is 64 MiB (64 * 1024 * 1024). The index is declared before slapadd runs, so
    // it is built while the entries are loaded. With the default suffix the rootdn is
    // "CN=admin,DC=velkar,DC=test".
    conf << "database mdb\n"
         << "maxsize 67108864\n"
         << "suffix " << quoted(options.suffix) << "\n"
         << "rootdn " << quoted("CN=admin," + options.suffix) << "\n"
         << "directory " << quoted(folder + "/db") << "\n"
         << "index objectGUID eq\n";
}

} // namespace

int freeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel to choose an unused port; getsockname then tells which one it chose.
    // The socket never listens and is closed again, so the number is a candidate, not a
    // reservation. 0 is returned when a call fails.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

bool startSlapd(const std::string& folder, const std::string& ldifPath, const SlapdOptions& options, int& port,
                std::string& error)
{
    port = 0;
    std::error_code ignored;
    // slapadd adds to whatever database it finds, so entries of an earlier run have to go first.
    fs::remove_all(folder + "/db", ignored);
    fs::create_directories(folder + "/db");
    // With a leftover pid file, the wait below could take an earlier server's process id for that
    // of the new one.
    fs::remove(folder + "/slapd.pid", ignored);
    writeConfiguration(folder, options);
    const std::string log = folder + "/slapd.log";
    const std::string addLog = folder + "/slapadd.log";
    const std::string conf = folder + "/slapd.conf";
    if (runWithLimit({kSlapadd, "-q", "-f", conf, "-l", ldifPath}, addLog, std::chrono::seconds(60)) != 0) {
        error = "slapadd could not load " + ldifPath + ":\n" + fileText(addLog);
        return false;
    }
    // Another process may take the free port between the asking and slapd's start.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int candidate = freeLoopbackPort();
        const std::string url = "ldap://127.0.0.1:" + std::to_string(candidate) + "/";
        // slapd detaches, so the launched program ends with status 0 while the server goes on in
        // the background. Any other result, such as a port taken meanwhile, leads to the next
        // attempt with a new port.
        if (runWithLimit({kSlapd, "-f", conf, "-h", url}, log, std::chrono::seconds(30)) != 0)
            continue;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // Both signs are needed: the pid file alone does not prove that the port answers, and an
        // answering port alone could belong to another program. They are checked every 20 ms for
        // up to 10 seconds.
        while (Clock::now() < deadline && !(pidIn(folder) > 0 && accepting(candidate)))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pidIn(folder) > 0 && accepting(candidate)) {
            port = candidate;
            std::ofstream(folder + "/port", std::ios::trunc) << port << "\n";
            return true;
        }
        // A server that came up only partly must be gone before the next attempt opens the same
        // database.
        stopSlapd(folder);
    }
    error = "slapd did not start:\n" + fileText(log);
    return false;
}

bool stopSlapd(const std::string& folder)
{
    const pid_t pid = pidIn(folder);
    if (pid <= 0)
        return true;
    // ESRCH means that the pid file outlived its process, which counts as stopped; another error,
    // such as a lack of permission, counts as failure.
    if (kill(pid, SIGTERM) != 0)
        return errno == ESRCH;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Signal 0 delivers nothing and only tests whether the process still exists.
    while (kill(pid, 0) == 0) {
        // A child of ours (never, as slapd detaches, but harmless) must be reaped.
        waitpid(pid, nullptr, WNOHANG);
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::error_code ignored;
    fs::remove(folder + "/slapd.pid", ignored);
    return kill(pid, 0) != 0;
}

SlapdServer::SlapdServer(std::string folder, const std::string& ldifPath, const SlapdOptions& options)
    : m_folder(std::move(folder))
{
    // The body uses m_folder because the parameter has already been moved from.
    m_started = startSlapd(m_folder, ldifPath, options, m_port, m_error);
}

// Also runs after a failed start; without a usable pid file stopSlapd returns without sending a
// signal.
SlapdServer::~SlapdServer()
{
    stopSlapd(m_folder);
}

} // namespace demo
