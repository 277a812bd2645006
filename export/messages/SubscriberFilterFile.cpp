#include "export/messages/SubscriberFilterFile.h"

#include "export/base/FileSystem.h"
#include "export/base/VbRuntime.h"
#include "platform/win/Cp1252.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace messages {

namespace {

void writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fso::errorFromErrno(n < 0 ? errno : ENOSPC);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

void WriteSubscriberFilterFile(const std::string& path, const std::vector<SubscriberFilterEntry>& entries)
{
    std::string text = std::string(kSubscriberFilterHeader) + "\r\n";
    for (const SubscriberFilterEntry& e : entries)
        text += e.Alias + ", " + e.Extension + ", " + e.ObjectID + "\r\n";
    const std::string ansi = platform::utf8ToCp1252(text);

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw fso::errorFromErrno(errno);
    bool closed = false;
    try {
        writeAll(fd, ansi);
        // The file gets the mode a plain creation gives, not the temporary file's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0)
            throw fso::errorFromErrno(errno);
        closed = true;
        if (::close(fd) != 0)
            throw fso::errorFromErrno(errno);
    } catch (...) {
        if (!closed)
            ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw fso::errorFromErrno(err);
    }
}

std::optional<std::string> SubscriberObjectIDOfLine(const std::string& line)
{
    // Split at every comma; only the third field matters, so stop after it.
    const auto first = line.find(',');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = line.find(',', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const auto third = line.find(',', second + 1);
    return vb::Trim(line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1));
}

std::vector<SubscriberFilterLine> ReadSubscriberFilterFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw errno == ENOENT ? VbError(vberr::kFileNotFound, "File not found") : fso::errorFromErrno(errno);
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    const bool failed = std::ferror(file);
    const int err = errno;
    std::fclose(file);
    if (failed)
        throw fso::errorFromErrno(err);

    std::vector<SubscriberFilterLine> lines;
    int lineNumber = 0;
    for (size_t start = 0; start < content.size();) {
        auto end = content.find('\n', start);
        const size_t next = end == std::string::npos ? content.size() : end + 1;
        if (end == std::string::npos)
            end = content.size();
        if (end > start && content[end - 1] == '\r')
            --end;
        if (++lineNumber > 1) {
            SubscriberFilterLine line;
            line.lineNumber = lineNumber;
            line.text = platform::cp1252ToUtf8(content.substr(start, end - start));
            line.SubscriberObjectID = SubscriberObjectIDOfLine(line.text);
            lines.push_back(std::move(line));
        }
        start = next;
    }
    return lines;
}

} // namespace messages
