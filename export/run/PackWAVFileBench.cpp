// Measures PackWAVFile on a large file: the CPU time (user and system) and the wall time
// to pack it into a long-binary field of a backup database and store the row durably
// (Update, then the database's close with its fold-back and sync) against the same for
// writing the same bytes to a new file and syncing it, and the process's peak memory.
// The two alternate for the given number of rounds; each round prints its ratios, the
// last line their medians. Not a test: run it by hand.
//
//   PackWAVFileBench [size in MB, default 200] [work folder, default /tmp] [rounds, default 3]

#include "export/base/App.h"
#include "export/base/Prompt.h"
#include "export/run/Packing.h"
#include "platform/db/Dao.h"

#include <QApplication>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Cost
{
    double cpu = 0;
    double wall = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Writes the bytes of the file to a new file in pieces of 1 MB and syncs it; seconds.
double writeAndSync(const std::string& from, const std::string& to)
{
    const auto start = std::chrono::steady_clock::now();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0)
        return -1;
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n <= 0)
            break;
        if (::write(out, block.data(), static_cast<size_t>(n)) != n)
            return -1;
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string folder = std::string(argc > 2 ? argv[2] : "/tmp") + "/velkar-pack-bench";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    App::overridePathForTesting(folder);
    prompt::setScripted(true);

    const std::string source = folder + "/message.wav";
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        for (long i = 0; i < megabytes; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const std::string database = folder + "/backup.mdb";
    sqlite3* db = nullptr;
    sqlite3_open((folder + "/empty.mdb").c_str(), &db);
    // The same page size as the shipped templates.
    sqlite3_exec(db, "PRAGMA page_size=65536; CREATE TABLE Messages (Id INTEGER PRIMARY KEY, Audio BLOB)", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);

    // The source is read once first, so both sides read it from the page cache.
    writeAndSync(source, folder + "/warm.wav");
    std::filesystem::remove(folder + "/warm.wav");

    std::printf("file size:          %ld MB\n", megabytes);
    std::vector<double> cpuRatios, wallRatios;
    for (int round = 0; round < rounds; ++round) {
        Cost floor;
        floor.cpu = cpuSeconds();
        floor.wall = writeAndSync(source, folder + "/copy.wav");
        floor.cpu = cpuSeconds() - floor.cpu;
        std::filesystem::remove(folder + "/copy.wav");

        std::filesystem::remove(database);
        std::filesystem::copy_file(folder + "/empty.mdb", database);
        Cost pack;
        pack.cpu = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        {
            auto backup = db::dao::Database::OpenDatabase(database);
            auto rs = backup->OpenRecordset("Messages");
            rs->AddNew();
            PackWAVFile(source, rs.get(), "Audio");
            rs->Update();
            rs->Close();
            backup->Close();
        }
        pack.wall = seconds(start);
        pack.cpu = cpuSeconds() - pack.cpu;
        cpuRatios.push_back(pack.cpu / floor.cpu);
        wallRatios.push_back(pack.wall / floor.wall);
        std::printf("round %d: write + fsync CPU %.3f s wall %.3f s; PackWAVFile CPU %.3f s wall %.3f s; "
                    "ratio CPU %.2f, wall %.2f\n",
                    round + 1, floor.cpu, floor.wall, pack.cpu, pack.wall, cpuRatios.back(), wallRatios.back());
        std::fflush(stdout);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("PackWAVFile / write + fsync, median of %d: CPU %.2f, wall %.2f\n", rounds, median(cpuRatios),
                median(wallRatios));
    std::printf("peak memory (RSS):  %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::filesystem::remove_all(folder);
    return 0;
}
