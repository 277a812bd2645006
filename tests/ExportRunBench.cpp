// ExportRunBench [--messages] [subscribers ...]   (default: 2000 20000)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine of that many
// subscribers with MakeDemoServer, runs the real VELKARExport silently in a program
// folder of its own at the highest processing speed, and prints the CPU time (user and
// system) the program took per exported object: the rows of every table of the backup
// database, and its peak memory. The per-object pause is a sleep and costs no CPU, so it
// is left out by itself; the wall time is printed beside it. A run whose CPU per object is
// flat across the sizes grows linearly with the server: the last lines give the ratios of
// the largest size to the smallest, CPU per object and peak memory. With --messages the
// runs export the voice messages of every subscriber as well (the demo store's few
// messages, and a mail-user lookup for each subscriber).
//
// Exit status 0 when every run made a complete backup (program status 0 or 3), 1 otherwise.

#include "demo/MachineValue.h"
#include "tests/ProgramRunner.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kSettingsKey = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void setNumber(const char* name, DWORD value)
{
    setMachineValue(kSettingsKey, name, nullptr, value);
}

// The rows of every table of the database: the objects the run exported.
int64_t exportedObjects(const std::string& database)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<std::string> tables;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    int64_t rows = 0;
    for (const std::string& table : tables) {
        sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM \"" + table + "\"").c_str(), -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            rows += sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// The backup database of the one run folder under the program folder, or "".
std::string backupDatabase(const std::string& program)
{
    if (!fs::exists(program + "/Backups"))
        return {};
    for (const auto& folder : fs::directory_iterator(program + "/Backups"))
        for (const auto& file : fs::directory_iterator(folder.path()))
            if (file.path().filename().string().rfind("OlvaneDBData_Backup_", 0) == 0)
                return file.path().string();
    return {};
}

struct RunCost
{
    double cpuPerObject = 0;
    double peakMegabytes = 0;
};

// Runs the program to its end; its exit status (-1 when it did not end by itself) and,
// in *peakKb, the peak resident memory of the program and what it waited for.
int runMeasured(const ProgramRunner& runner, const std::vector<std::string>& argv, long* peakKb)
{
    const pid_t pid = runner.start(argv);
    if (pid <= 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runOnce(int subscribers, bool messages, RunCost* cost)
{
    char pattern[] = "/tmp/velkar-run-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::string root = pattern;
    const std::string program = root + "/program";
    const std::string machine = root + "/machine";
    fs::create_directories(program);
    for (const char* file : {"VELKARExport", "regsvr32", "emptydb.mdb", "EmptyMessages.mdb"})
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/" + file, program + "/" + file);
    ProgramRunner runner(machine);
    const ProgramResult built = runner.run(
        {std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine, "--subscribers", std::to_string(subscribers)},
        3600);
    if (built.status != 0) {
        std::fprintf(stderr, "MakeDemoServer failed: %s\n", built.standardError.c_str());
        std::error_code ec;
        fs::remove_all(root, ec);
        return false;
    }
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    setNumber("ProcSpeedHigh", 1);
    setNumber("ProcSpeedMed", 0);
    setNumber("ProcSpeedLow", 0);
    if (messages) {
        setNumber("IncludeSubscriberMessages", 1);
        setNumber("IncludeSubscriberMessagesALL", 1);
        setNumber("IncludeSubscriberMessagesSELECTED", 0);
    }

    const double cpuBefore = childrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    long peakKb = 0;
    const int status = runMeasured(runner, {program + "/VELKARExport", "Silent"}, &peakKb);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = childrenCpuSeconds() - cpuBefore;
    const std::string database = backupDatabase(program);
    const int64_t objects = database.empty() ? 0 : exportedObjects(database);
    // 3: a complete backup whose log holds error lines (steps not built yet write them).
    const bool ok = (status == 0 || status == 3) && objects > 0;
    cost->cpuPerObject = objects ? cpu / static_cast<double>(objects) : 0.0;
    cost->peakMegabytes = peakKb / 1024.0;
    std::printf("%7d subscribers: %8lld objects, CPU %8.2f s, %7.1f us per object, wall %8.1f s, "
                "peak memory %7.1f MB%s\n",
                subscribers, static_cast<long long>(objects), cpu, cost->cpuPerObject * 1e6, wall, cost->peakMegabytes,
                ok ? "" : "  (run failed)");
    if (!ok)
        std::fprintf(stderr, "status %d\n", status);
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    bool messages = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--messages")
            messages = true;
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {2000, 20000};
    bool ok = true;
    std::vector<RunCost> costs;
    for (const int n : sizes) {
        RunCost cost;
        ok = runOnce(n, messages, &cost) && ok;
        costs.push_back(cost);
    }
    if (costs.size() > 1 && costs.front().cpuPerObject > 0 && costs.front().peakMegabytes > 0)
        std::printf("%d against %d subscribers: CPU per object %.2fx, peak memory %.2fx\n", sizes.back(), sizes.front(),
                    costs.back().cpuPerObject / costs.front().cpuPerObject,
                    costs.back().peakMegabytes / costs.front().peakMegabytes);
    return ok ? 0 : 1;
}
