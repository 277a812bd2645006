// Measures PackWAVFile on a large file: the time to pack it into a long-binary field of
// a backup database and store the row durably (Update, then the database's close with
// its fold-back and sync) against the time it takes to write the same bytes to a new
// file and sync it, and the process's peak memory. Not a test: run it by hand on a
// quiet machine.
//
//   PackWAVFileBench [size in MB, default 200] [work folder, default /tmp]

#include "export/base/App.h"
#include "export/base/Prompt.h"
#include "export/run/Packing.h"
#include "platform/db/Dao.h"

#include <QApplication>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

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
    sqlite3_open(database.c_str(), &db);
    // The same page size as the shipped templates.
    sqlite3_exec(db, "PRAGMA page_size=65536; CREATE TABLE Messages (Id INTEGER PRIMARY KEY, Audio BLOB)", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);

    // The source is read once first, so both sides read it from the page cache.
    writeAndSync(source, folder + "/warm.wav");
    std::filesystem::remove(folder + "/warm.wav");
    const double writeSeconds = writeAndSync(source, folder + "/copy.wav");
    std::filesystem::remove(folder + "/copy.wav");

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
    const double packSeconds = seconds(start);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("file size:          %ld MB\n", megabytes);
    std::printf("write + fsync:      %.3f s\n", writeSeconds);
    std::printf("PackWAVFile:        %.3f s (%.2fx write + fsync)\n", packSeconds, packSeconds / writeSeconds);
    std::printf("peak memory (RSS):  %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::filesystem::remove_all(folder);
    return 0;
}
