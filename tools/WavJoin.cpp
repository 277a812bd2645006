#include "tools/WavJoin.h"

#include "platform/files/WavLayout.h"
#include "platform/fs/Env.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tools {

namespace {

constexpr size_t kCopyBlock = size_t{64} * 1024;

// An open input file and where its audio lies.
struct WavInput
{
    std::string path;
    int fd = -1;
    std::string format; // the body of the "fmt " chunk
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0;

    WavInput() = default;
    WavInput(const WavInput&) = delete;
    WavInput(WavInput&& other) noexcept
        : path(std::move(other.path)), fd(std::exchange(other.fd, -1)), format(std::move(other.format)),
          dataOffset(other.dataOffset), dataSize(other.dataSize)
    {
    }
    ~WavInput()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void putLe32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

[[noreturn]] void refuseInput(const std::string& path, const std::string& why)
{
    throw WavJoinError(WavJoinError::Kind::Input, path + ": " + why);
}

[[noreturn]] void refuseOutput(const std::string& path, const std::string& why)
{
    throw WavJoinError(WavJoinError::Kind::Output, path + ": " + why);
}

bool writeAll(int fd, const char* p, size_t size)
{
    return platform::fs::env().writeAll(fd, p, size) == 0;
}

// Opens path and finds its format and data chunks by the one WAV layout check.
WavInput openWav(const std::string& path)
{
    WavInput wav;
    wav.path = path;
    wav.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (wav.fd < 0)
        refuseInput(path, std::strerror(errno));
    struct stat st
    {
    };
    if (::fstat(wav.fd, &st) != 0 || !S_ISREG(st.st_mode))
        refuseInput(path, "not a regular file");
    platform::WavLayout layout;
    const platform::WavFault fault = platform::readWavLayout(wav.fd, static_cast<uint64_t>(st.st_size), layout);
    if (fault != platform::WavFault::None)
        refuseInput(path, platform::wavFaultReason(fault));
    // Audio whose lengths are stale is taken as far as its last whole sample: the bytes
    // after it were never a sample a player could use.
    const uint32_t partial = layout.dataSize % layout.blockAlign();
    if (partial != 0 && !layout.staleLengths)
        refuseInput(path, "truncated: the audio ends inside a sample");
    wav.format = layout.format;
    wav.dataOffset = layout.dataOffset;
    wav.dataSize = layout.dataSize - partial;
    return wav;
}

// Two formats are the same when their common fields match (tag, channels, rate, byte
// rate, block size, bits per sample); an extension is compared too, except the empty
// one that some writers add to PCM.
bool sameFormat(const std::string& a, const std::string& b)
{
    if (a.compare(0, 16, b, 0, 16) != 0)
        return false;
    auto extension = [](const std::string& f) {
        std::string ext = f.size() > 16 ? f.substr(16) : std::string();
        return ext == std::string(2, '\0') ? std::string() : ext;
    };
    return extension(a) == extension(b);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary output file, removed unless it was renamed into place.
class TempOutput
{
public:
    explicit TempOutput(const std::string& output) : m_output(output)
    {
        std::string pattern = folderOf(output) + "/." + baseName(output) + ".XXXXXX";
        m_fd = platform::fs::env().makeTemporaryFile(pattern, O_CLOEXEC);
        if (m_fd < 0)
            refuseOutput(output, std::string("cannot create a temporary file: ") + std::strerror(errno));
        m_path = pattern;
    }
    ~TempOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            platform::fs::env().removeFile(m_path);
    }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    void write(const char* p, size_t size)
    {
        if (!writeAll(m_fd, p, size))
            refuseOutput(m_output, std::string("cannot write: ") + std::strerror(errno));
    }

    void commit()
    {
        // The file keeps the mode a plain creation would have given it, not mkstemp's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(m_fd, 0666 & ~mask) != 0 || platform::fs::env().sync(m_fd) != 0)
            refuseOutput(m_output, std::string("cannot write: ") + std::strerror(errno));
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            refuseOutput(m_output, std::string("cannot write: ") + std::strerror(errno));
        if (platform::fs::env().rename(m_path, m_output) != 0)
            refuseOutput(m_output, std::string("cannot rename into place: ") + std::strerror(errno));
        m_renamed = true;
        // The join is done only when its name is on the disk too; a refused output leaves
        // nothing under its name.
        if (platform::fs::env().syncPath(folderOf(m_output), true) != 0) {
            const int error = errno;
            platform::fs::env().removeFile(m_output);
            refuseOutput(m_output, std::string("cannot sync its folder: ") + std::strerror(error));
        }
    }

private:
    std::string m_output;
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

} // namespace

void joinWavFiles(const std::vector<std::string>& inputs, const std::string& output)
{
    if (inputs.empty())
        throw WavJoinError(WavJoinError::Kind::Input, "no input files");

    std::vector<WavInput> parts;
    uint64_t totalData = 0;
    for (const std::string& path : inputs) {
        parts.push_back(openWav(path));
        if (!sameFormat(parts.front().format, parts.back().format))
            refuseInput(path, "audio format differs from " + parts.front().path);
        totalData += parts.back().dataSize;
    }

    const std::string& format = parts.front().format;
    const uint64_t fmtChunk = 8 + format.size() + (format.size() & 1);
    const uint64_t riffSize = 4 + fmtChunk + 8 + totalData + (totalData & 1);
    if (riffSize > std::numeric_limits<uint32_t>::max())
        refuseOutput(output, "the joined audio is too large for a WAV file");

    std::string header = "RIFF";
    putLe32(header, static_cast<uint32_t>(riffSize));
    header += "WAVEfmt ";
    putLe32(header, static_cast<uint32_t>(format.size()));
    header += format;
    if (format.size() & 1)
        header.push_back('\0');
    header += "data";
    putLe32(header, static_cast<uint32_t>(totalData));

    TempOutput out(output);
    out.write(header.data(), header.size());
    std::vector<char> buffer(kCopyBlock);
    for (const WavInput& part : parts) {
        uint64_t left = part.dataSize;
        uint64_t offset = part.dataOffset;
        while (left > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            if (!platform::readFileAt(part.fd, buffer.data(), n, offset))
                refuseInput(part.path, "the file changed while it was read");
            out.write(buffer.data(), n);
            left -= n;
            offset += n;
        }
    }
    if (totalData & 1)
        out.write("", 1);
    out.commit();
}

} // namespace tools
