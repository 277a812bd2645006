// ExportSubscribersBench [subscribers ...] [--voice-names] [--shown] [--page-size <bytes>] [--keep]
//   (default sizes: 2000 5000 20000)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine of N
// subscribers in a temporary folder with MakeDemoServer, then three times, each in a
// process of its own, runs export step 12 (ExportSubscribers) once against a fresh copy
// of emptydb.mdb without the processing-speed pause, closes the backup database (its
// fold-back into one durable file included), and reports the CPU time (user and system)
// per exported subscriber. In the same process it measures the floor of the same work:
//   - reading the same rows through the same ODBC driver with bound columns (a plain
//     ODBC reader);
//   - the sqlite3 shell inserting the same rows, the same columns, from the demo server
//     into another fresh copy of emptydb.mdb;
//   - writing the same run-log lines to a file;
// and prints the export's CPU and wall time per row beside the floor's, and their ratios,
// and the peak memory of the process up to the end of the step (before the floor's
// readers run). It also writes the run log's lines again through LogLine
// (file and screen), to tell the run log's share of the export. The last lines give, per
// size, the medians of the three rounds, and the peak memory of the largest size against
// the smallest's.
//
//   --voice-names  include the voice names (the shell reads the same files with readfile)
//   --shown        show the main window during the run, as an interactive run does
//   --page-size    rebuild the fresh copy of emptydb.mdb with pages of that size first
//   --keep         leave the temporary folders in place and print their paths
//
// Exit status 0 when every run worked, 1 otherwise.

#include "export/base/App.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/TimeZones.h"
#include "export/subscribers/ExportSubscribers.h"
#include "export/windows/frmMain.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"
#include "platform/db/MachineOdbc.h"
#include "platform/text/Cp1252.h"

#include <QApplication>
#include <QCheckBox>
#include <QTextEdit>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kSqliteShell = "/usr/bin/sqlite3";

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The source of each Subscribers column, as the export fills it; the columns of the
// template that the export writes, in the template's order.
std::string sourceExpression(const std::string& column, bool voiceNames, const std::string& streamFiles)
{
    struct Renamed
    {
        const char* column;
        const char* expression;
    };
    static const std::vector<Renamed> kRenamed = {
        {"SkipPasswordForKnownDevice", "SkipPWForKnownDevice"},
        {"Alias", "replace(Alias, '/', '_')"},
        {"AudioSpeed", "Speed"},
        {"AudioVolume", "Volume"},
        {"ClockMode", "coalesce(ClockMode, -1)"},
        {"IsClockMode24Hour", "coalesce(ClockMode, 0)"},
        {"DisplayName", "trim(coalesce(DisplayName, ''))"},
        {"DirectoryHandlerObjectID", "trim(coalesce(DirectoryHandlerObjectID, ''))"},
        {"ReferralExtension", "trim(coalesce(ReferralExtension, ''))"},
        {"SMTPAddress", "trim(coalesce(SMTPAddress, ''))"},
        {"ObjectID", "SubscriberObjectID"},
        {"TimezoneID", "coalesce(TimeZoneID, 0)"},
    };
    for (const Renamed& r : kRenamed)
        if (column == r.column)
            return r.expression;
    if (column == "VoiceName") {
        if (!voiceNames)
            return {};
        std::string folder;
        for (char c : streamFiles)
            folder += c == '\'' ? std::string("''") : std::string(1, c);
        return "readfile('" + folder + "' || trim(StreamPath))";
    }
    return column;
}

std::vector<std::string> tableColumns(const std::string& database, const std::string& table)
{
    std::vector<std::string> columns;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, ("SELECT name FROM pragma_table_info('" + table + "')").c_str(), -1, &statement,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return columns;
}

int64_t rowCount(const std::string& database, const std::string& table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    int64_t rows = -1;
    if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        rows = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Runs a program to its end; the CPU time it took, or -1 when it could not run or failed.
double runChild(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

// Reads every row of the query with each column bound (text of up to 4 KB, as the
// fixture's columns are); the number of rows, or -1.
int64_t readBound(const std::string& connectString, const std::string& sql)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    int64_t rows = -1;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string in = connectString;
    if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                                       nullptr, SQL_DRIVER_NOPROMPT))) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        std::string text = sql;
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            constexpr SQLLEN kWidth = 4096;
            std::vector<char> buffers(static_cast<size_t>(columns) * kWidth);
            std::vector<SQLLEN> indicators(static_cast<size_t>(columns));
            for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c)
                SQLBindCol(stmt, c, SQL_C_CHAR, buffers.data() + (c - 1) * kWidth, kWidth, &indicators[c - 1]);
            rows = 0;
            while (SQL_SUCCEEDED(SQLFetch(stmt)))
                ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
}

int usage()
{
    std::fprintf(stderr, "usage: ExportSubscribersBench [subscribers ...] [--voice-names] [--shown] "
                         "[--page-size <bytes>] [--keep]\n");
    return 1;
}

struct Options
{
    std::vector<int> sizes;
    bool voiceNames = false;
    bool shown = false;
    bool keep = false;
    int pageSize = 0;
    // A round: the machine folder already built, and the file its figures go to.
    std::string machine;
    std::string figures;
};

// The process's peak resident memory so far (VmHWM), in MB.
double peakResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One round in this process: the export and its floor on the machine already built.
int runRound(int argc, char** argv, const Options& options);

// What a round wrote to its figures file: rows, the export's and the floor's CPU and
// wall seconds.
struct RoundFigures
{
    double rows = 0;
    double exportCpu = 0;
    double floorCpu = 0;
    double exportWall = 0;
    double floorWall = 0;
    double peakMegabytes = 0;
};

// Builds the machine of each size and runs its rounds, each in a child process of this
// program, so that each has its own peak memory.
int runSizes(const char* self, const Options& options)
{
    bool ok = true;
    std::vector<std::pair<int, double>> peaks;
    for (const int subscribers : options.sizes) {
        char pattern[] = "/tmp/velkar-bench-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        const std::string root = pattern;
        const std::string machine = root + "/machine";
        fs::create_directories(machine);
        if (runChild({MAKE_DEMO_SERVER, machine, "--subscribers", std::to_string(subscribers)}) < 0) {
            std::fprintf(stderr, "ExportSubscribersBench: MakeDemoServer failed\n");
            return 1;
        }
        std::vector<double> exportCpu, floorCpu, cpuRatio, wallRatio, peak;
        for (int round = 1; round <= 3; ++round) {
            std::printf("--- %d subscribers, round %d\n", subscribers, round);
            std::fflush(stdout);
            const std::string figures = root + "/figures";
            std::vector<std::string> arguments = {self, "--round", machine, figures};
            if (options.voiceNames)
                arguments.push_back("--voice-names");
            if (options.shown)
                arguments.push_back("--shown");
            if (options.keep)
                arguments.push_back("--keep");
            if (options.pageSize > 0) {
                arguments.push_back("--page-size");
                arguments.push_back(std::to_string(options.pageSize));
            }
            RoundFigures f;
            std::ifstream in;
            if (runChild(arguments) >= 0 && (in.open(figures), in >> f.rows >> f.exportCpu >> f.floorCpu >>
                                                                   f.exportWall >> f.floorWall >> f.peakMegabytes)) {
                exportCpu.push_back(f.exportCpu / f.rows * 1e6);
                floorCpu.push_back(f.floorCpu / f.rows * 1e6);
                cpuRatio.push_back(f.exportCpu / f.floorCpu);
                wallRatio.push_back(f.exportWall / f.floorWall);
                peak.push_back(f.peakMegabytes);
            } else {
                ok = false;
            }
        }
        std::printf("=== %d subscribers, median of 3: export %.1f us CPU per row, floor %.1f us per row, ratio CPU "
                    "%.2f, wall %.2f; peak memory %.1f MB\n",
                    subscribers, median(exportCpu), median(floorCpu), median(cpuRatio), median(wallRatio),
                    median(peak));
        std::fflush(stdout);
        peaks.emplace_back(subscribers, median(peak));
        if (options.keep)
            std::printf("kept %s\n", root.c_str());
        else
            fs::remove_all(root);
    }
    if (peaks.size() > 1)
        std::printf("=== peak memory at %d subscribers against %d: %.2f\n", peaks.back().first, peaks.front().first,
                    peaks.back().second / peaks.front().second);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--voice-names") == 0)
            options.voiceNames = true;
        else if (std::strcmp(argv[i], "--shown") == 0)
            options.shown = true;
        else if (std::strcmp(argv[i], "--keep") == 0)
            options.keep = true;
        else if (std::strcmp(argv[i], "--page-size") == 0 && i + 1 < argc)
            options.pageSize = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--round") == 0 && i + 2 < argc) {
            options.machine = argv[++i];
            options.figures = argv[++i];
        } else if (std::atoi(argv[i]) > 0)
            options.sizes.push_back(std::atoi(argv[i]));
        else
            return usage();
    }
    if (!options.machine.empty())
        return runRound(argc, argv, options);
    if (options.sizes.empty())
        options.sizes = {2000, 5000, 20000};
    return runSizes("/proc/self/exe", options);
}

namespace {

int runRound(int argc, char** argv, const Options& options)
{
    const bool voiceNames = options.voiceNames;
    const bool shown = options.shown;
    const bool keep = options.keep;
    const int pageSize = options.pageSize;
    char pattern[] = "/tmp/velkar-bench-round-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string root = pattern;
    const std::string machine = options.machine;
    const std::string program = root + "/program";
    const std::string streamFiles = machine + "/Olvane/Stream Files/";
    fs::create_directories(program);
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int64_t serverRows = [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2((machine + "/OlvaneDb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        int64_t rows = -1;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM vw_Subscriber WHERE SubscriberType IN (1,3)", -1, &statement,
                           nullptr);
        if (sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }();

    QApplication app(argc, argv);
    App::overridePathForTesting(program);
    getVersion();
    lThrottleMs = 0;
    lLocalTimeZoneHash = 0;
    frmMain& window = forms::frmMain();
    window.chkIncludeSubscriberVoiceNames->setChecked(voiceNames);
    if (shown)
        window.show();
    OpenLogFile(GenerateNewLogFileName());

    const std::string backup = program + "/backup.mdb";
    fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", backup);
    if (pageSize > 0) {
        sqlite3* db = nullptr;
        sqlite3_open(backup.c_str(), &db);
        sqlite3_exec(db, ("PRAGMA page_size=" + std::to_string(pageSize) + "; VACUUM;").c_str(), nullptr, nullptr,
                     nullptr);
        sqlite3_close(db);
    }
    dbBackup = db::dao::Database::OpenDatabase(backup);
    strBackupDBPath = backup;
    strBackupConnectString = db::ado::jetConnectString(backup);

    const double exportBefore = cpuSeconds(RUSAGE_SELF);
    const double exportWallBefore = wallSeconds();
    {
        // As the run holds them for its steps.
        const OncePerRunSettings settings;
        ExportSubscribers();
    }
    FlushLogScreen();
    FlushLogFile();
    // The backup made one durable file, as the end of a run makes it.
    dbBackup->Close();
    dbBackup.reset();
    const double exportCpu = cpuSeconds(RUSAGE_SELF) - exportBefore;
    const double exportWall = wallSeconds() - exportWallBefore;
    // The process's peak memory up to here: the step's, before the floor's readers.
    const double peakMegabytes = peakResidentMegabytes();
    const int64_t exported = rowCount(backup, "Subscribers");

    // The run log's share: as many lines again, of the same lengths, through the same writer.
    std::vector<std::string> lines;
    {
        std::ifstream in(strLogFilePath, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        std::string line;
        for (const char c : platform::utf16ToUtf8(text)) {
            if (c != '\n') {
                if (c != '\r')
                    line += c;
                continue;
            }
            // Without its time stamp: LogLine writes one of its own.
            if (const size_t stamp = line.find(": ");
                !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) && stamp != std::string::npos)
                line.erase(0, stamp + 2);
            lines.push_back(line);
            line.clear();
        }
    }
    window.txtLogOutput->clear();
    const double logBefore = cpuSeconds(RUSAGE_SELF);
    for (const std::string& line : lines)
        LogLine(line);
    const double logCpu = cpuSeconds(RUSAGE_SELF) - logBefore;
    CloseLogFile();

    // The floor's log: the same lines written to a file.
    const double plainLogBefore = cpuSeconds(RUSAGE_SELF);
    const double plainLogWallBefore = wallSeconds();
    {
        std::FILE* out = std::fopen((program + "/plain.log").c_str(), "wb");
        for (const std::string& line : lines) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fwrite("\r\n", 1, 2, out);
        }
        std::fclose(out);
    }
    const double plainLogCpu = cpuSeconds(RUSAGE_SELF) - plainLogBefore;
    const double plainLogWall = wallSeconds() - plainLogWallBefore;

    // The floor's read: the same rows through the same driver, columns bound.
    int64_t boundRows = 0;
    const double boundBefore = cpuSeconds(RUSAGE_SELF);
    const double boundWallBefore = wallSeconds();
    {
        db::MachineOdbcScope odbc;
        boundRows = readBound("Driver={SQL Server};server=;database=OlvaneDb",
                              "SELECT * FROM vw_Subscriber WHERE SubscriberType IN (1,3)");
    }
    const double boundCpu = cpuSeconds(RUSAGE_SELF) - boundBefore;
    const double boundWall = wallSeconds() - boundWallBefore;

    // The export's own read of the same rows, for the breakdown.
    const double readBefore = cpuSeconds(RUSAGE_SELF);
    {
        db::ado::Recordset rs;
        db::MachineOdbcScope odbc;
        rs.Open("SELECT * FROM vw_Subscriber WHERE SubscriberType IN (1,3)",
                "Driver={SQL Server};server=;database=OlvaneDb");
    }
    const double readCpu = cpuSeconds(RUSAGE_SELF) - readBefore;

    // The same rows, the same columns, through the sqlite3 shell.
    const std::string shellDatabase = program + "/shell.mdb";
    fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", shellDatabase);
    std::string names, expressions;
    for (const std::string& column : tableColumns(shellDatabase, "Subscribers")) {
        const std::string expression = sourceExpression(column, voiceNames, streamFiles);
        if (expression.empty())
            continue;
        names += (names.empty() ? "" : ", ") + column;
        expressions += (expressions.empty() ? "" : ", ") + expression;
    }
    const std::string script = program + "/insert.sql";
    std::ofstream(script) << "ATTACH '" << machine << "/OlvaneDb' AS server;\n"
                          << "INSERT INTO Subscribers (" << names << ") SELECT " << expressions
                          << " FROM server.vw_Subscriber WHERE SubscriberType IN (1,3);\n";
    const double shellWallBefore = wallSeconds();
    const double shellCpu = runChild({kSqliteShell, shellDatabase, ".read " + script});
    const double shellWall = wallSeconds() - shellWallBefore;
    const int64_t shellRows = rowCount(shellDatabase, "Subscribers");

    const bool ok = exported == serverRows && shellRows == serverRows && boundRows == serverRows && shellCpu >= 0;
    const double rows = static_cast<double>(exported);
    const double floorCpu = boundCpu + shellCpu + plainLogCpu;
    const double floorWall = boundWall + shellWall + plainLogWall;
    std::printf("subscribers of types 1 and 3 on the server: %lld\n", static_cast<long long>(serverRows));
    std::printf("main window: %s\n", shown ? "shown" : "hidden");
    std::printf("ExportSubscribers: %lld rows, %.3f s CPU, %.1f us per row; wall %.3f s, %.1f us per row\n",
                static_cast<long long>(exported), exportCpu, exportCpu / rows * 1e6, exportWall,
                exportWall / rows * 1e6);
    std::printf("  its ODBC read of the rows (record set Open): %.1f us per row\n", readCpu / rows * 1e6);
    std::printf("  its run log (%zu lines, file and screen): about %.1f us per row\n", lines.size(),
                logCpu / rows * 1e6);
    std::printf("floor: %.1f us CPU per row; wall %.1f us per row\n", floorCpu / rows * 1e6, floorWall / rows * 1e6);
    std::printf("  ODBC reader with bound columns: %lld rows, %.1f us per row\n", static_cast<long long>(boundRows),
                boundCpu / rows * 1e6);
    std::printf("  sqlite3 shell: %lld rows, %.1f us per row\n", static_cast<long long>(shellRows),
                shellCpu / rows * 1e6);
    std::printf("  the same log lines to a file: %.1f us per row\n", plainLogCpu / rows * 1e6);
    std::printf("ratio export / floor: CPU %.2f, wall %.2f\n", exportCpu / floorCpu, exportWall / floorWall);
    std::printf("peak memory of the process up to the end of the step: %.1f MB\n", peakMegabytes);
    std::fflush(stdout);
    std::ofstream(options.figures) << rows << " " << exportCpu << " " << floorCpu << " " << exportWall << " "
                                   << floorWall << " " << peakMegabytes << "\n";
    if (keep)
        std::printf("kept %s\n", root.c_str());
    else
        fs::remove_all(root);
    return ok ? 0 : 1;
}

} // namespace
