// Benchmark of packing a large file into a long-binary field: the file is appended in
// 5,000-byte pieces through the DAO-like AddNew / AppendChunk / Update, as the packer
// of voice files does, and the time and the process's peak memory are printed beside
// the time of /bin/cp copying the same file (plain, and followed by fsync, since the
// database makes its write durable before Update returns). It runs once with SQLite's
// default page size and once with 64 KB pages.
//
// Usage: platform_db_pack_bench [megabytes (default 200)] [folder (default $TMPDIR or /tmp)]

#include "platform/db/Dao.h"
#include "platform/db/SqliteConnection.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeSource(const std::string& path, uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>((i * 7 + 3) % 251);
    for (uint64_t done = 0; done < size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    ::fsync(fd);
    ::close(fd);
    return true;
}

// Runs /bin/cp source target; returns the seconds it took, or -1.
double timeCopy(const std::string& source, const std::string& target, bool thenFsync)
{
    std::filesystem::remove(target);
    const auto start = Clock::now();
    pid_t pid = 0;
    std::string cp = "/bin/cp";
    char* argv[] = {cp.data(), const_cast<char*>(source.c_str()), const_cast<char*>(target.c_str()), nullptr};
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (thenFsync) {
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0)
            return -1;
        ::close(fd);
    }
    return secondsSince(start);
}

struct PackResult
{
    double appendSeconds = 0;
    double totalSeconds = 0;
    double closeSeconds = 0; // the close: fold-back and sync of the file
    int64_t stored = -1;
};

// Packs the source into a new database whose pages have the given size.
PackResult pack(const std::string& source, uint64_t size, const std::string& database, int pageSize)
{
    {
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        const std::string schema = "PRAGMA page_size = " + std::to_string(pageSize) +
                                   "; CREATE TABLE Messages (ID INTEGER PRIMARY KEY, Name TEXT, Audio BLOB)";
        sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    PackResult result;
    const auto start = Clock::now();
    auto dbBackup = db::dao::Database::OpenDatabase(database);
    auto rs = dbBackup->OpenRecordset("Messages");
    rs->AddNew();
    rs->Fields("Name") = db::Value("source.wav");
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read the source file");
    db::Bytes piece;
    for (uint64_t offset = 0; offset < size;) {
        piece.resize(static_cast<size_t>(std::min<uint64_t>(5000, size - offset)));
        if (::read(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
            throw std::runtime_error("short read");
        rs->Fields("Audio").AppendChunk(piece);
        offset += piece.size();
    }
    ::close(fd);
    result.appendSeconds = secondsSince(start);
    rs->Update();
    result.totalSeconds = secondsSince(start);
    rs->Close();

    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(dbBackup->connection()->handle(), "SELECT length(Audio) FROM Messages", -1, &stmt, nullptr);
    result.stored = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    const auto closing = Clock::now();
    dbBackup->Close();
    result.closeSeconds = secondsSince(closing);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
    std::string folder = base + "/pack_bench-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const uint64_t size = megabytes << 20;
    const std::string source = folder + "/source.wav";
    int status = 0;
    try {
        if (!writeSource(source, size))
            throw std::runtime_error("cannot write the source file");
        const long rssBefore = peakRssKb();
        const double cpSeconds = timeCopy(source, folder + "/copy.wav", false);
        const double cpSyncSeconds = timeCopy(source, folder + "/copy.wav", true);
        std::filesystem::remove(folder + "/copy.wav");
        std::printf("file size            %llu MB (%llu bytes) in %s, pieces of 5000 bytes\n",
                    static_cast<unsigned long long>(megabytes), static_cast<unsigned long long>(size), base.c_str());
        std::printf("cp                   %.3f s\n", cpSeconds);
        std::printf("cp + fsync           %.3f s\n", cpSyncSeconds);
        // The page size is the database file's own (set when a template is made): 4096
        // is SQLite's default, 65536 its largest.
        for (const int pageSize : {4096, 65536}) {
            const std::string database = folder + "/messages-" + std::to_string(pageSize) + ".mdb";
            const PackResult r = pack(source, size, database, pageSize);
            std::filesystem::remove(database);
            const bool whole = r.stored == static_cast<int64_t>(size);
            const double durable = r.totalSeconds + r.closeSeconds;
            std::printf("page size %-6d      AppendChunk %.3f s + Update %.3f s + Close %.3f s = %.3f s   "
                        "(x%.1f cp, x%.1f cp+fsync)%s\n",
                        pageSize, r.appendSeconds, r.totalSeconds - r.appendSeconds, r.closeSeconds, durable,
                        durable / cpSeconds, durable / cpSyncSeconds, whole ? "" : "  SIZE MISMATCH");
            if (!whole)
                status = 1;
        }
        std::printf("peak RSS             %.1f MB (before packing %.1f MB)\n",
                    static_cast<double>(peakRssKb()) / 1024.0, static_cast<double>(rssBefore) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pack bench failed: %s\n", e.what());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
