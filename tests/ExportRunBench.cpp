// ExportRunBench [subscribers ...]   (default: 2000 20000)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine of that many
// subscribers with MakeDemoServer, runs the real VELKARExport silently in a program
// folder of its own at the highest processing speed, and prints the CPU time (user and
// system) the program took per exported object: the rows of every table of the backup
// database. The per-object pause is a sleep and costs no CPU, so it is left out by
// itself; the wall time is printed beside it. A run whose CPU per object is flat across
// the sizes grows linearly with the server.
//
// Exit status 0 when every run made a complete backup (program status 0 or 3), 1 otherwise.

#include "tests/ProgramRunner.h"
#include "tools/MachineValue.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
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

bool runOnce(int subscribers)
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
    const ProgramResult built = runner.run({std::string(VELKAR_BUILD_DIR) + "/tools/MakeDemoServer", machine,
                                            "--subscribers", std::to_string(subscribers)},
                                           3600);
    if (built.status != 0) {
        std::fprintf(stderr, "MakeDemoServer failed: %s\n", built.standardError.c_str());
        return false;
    }
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    setNumber("ProcSpeedHigh", 1);
    setNumber("ProcSpeedMed", 0);
    setNumber("ProcSpeedLow", 0);

    const double cpuBefore = childrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = runner.run({program + "/VELKARExport", "Silent"}, 24 * 3600);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = childrenCpuSeconds() - cpuBefore;
    const std::string database = backupDatabase(program);
    const int64_t objects = database.empty() ? 0 : exportedObjects(database);
    // 3: a complete backup whose log holds error lines (steps not built yet write them).
    const bool ok = (r.status == 0 || r.status == 3) && objects > 0;
    std::printf("%7d subscribers: %8lld objects, CPU %8.2f s, %7.1f us per object, wall %8.1f s%s\n", subscribers,
                static_cast<long long>(objects), cpu, objects ? cpu / static_cast<double>(objects) * 1e6 : 0.0, wall,
                ok ? "" : "  (run failed)");
    if (!ok)
        std::fprintf(stderr, "status %d: %s\n", r.status, r.standardError.c_str());
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {2000, 20000};
    bool ok = true;
    for (const int n : sizes)
        ok = runOnce(n) && ok;
    return ok ? 0 : 1;
}
