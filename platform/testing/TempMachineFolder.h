#pragma once
// Test fixture support: a fresh machine folder in a temporary directory for the life of
// the object. Points VELKAR_MACHINE at it, and on destruction restores the variable and
// removes the folder with everything in it.

#include "platform/files/MachineFolder.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

class TempMachineFolder
{
public:
    TempMachineFolder()
    {
        if (const char* old = std::getenv(kMachineFolderVariable))
            m_previous = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "velkar-machine-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary machine folder");
        m_path = pattern;
        setenv(kMachineFolderVariable, m_path.c_str(), 1);
    }

    ~TempMachineFolder()
    {
        if (m_previous)
            setenv(kMachineFolderVariable, m_previous->c_str(), 1);
        else
            unsetenv(kMachineFolderVariable);
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }

    TempMachineFolder(const TempMachineFolder&) = delete;
    TempMachineFolder& operator=(const TempMachineFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::optional<std::string> m_previous;
};

} // namespace platform
