/*
 * Replaces a file's content by writing a sibling file and renaming it over the target, so a reader
 * finds either the old content or the new.
 */
#include "tools/AtomicFile.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace tools {

void writeFileAtomically(const std::string& path, const std::string& content)
{
    const std::string tempPath = path + ".writing-" + std::to_string(getpid());
    {
        std::ofstream out(tempPath, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Closing flushes the buffer, so a late write error, such as a full disk, shows in the
        // check before the rename.
        out.close();
        if (!out) {
            std::remove(tempPath.c_str());
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
        std::remove(tempPath.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace tools
