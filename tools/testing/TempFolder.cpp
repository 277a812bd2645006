/*
 * Ties a uniquely named folder's lifetime to an object, using mkdtemp and remove_all.
 */
#include "tools/testing/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace tools {

TempFolder::TempFolder()
{
    const std::string pattern = (fs::temp_directory_path() / "velkar-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    m_path = name.data();
}

TempFolder::~TempFolder()
{
    // Taking ec keeps filesystem errors from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

} // namespace tools
