#pragma once
// A fresh temporary folder for one test, removed with its content when it goes.

#include <string>

namespace tools {

class TempFolder
{
public:
    // Creates a new, empty folder below the system's temporary folder. Throws
    // std::runtime_error when it cannot.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Absolute, without a trailing "/".
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace tools
