/*
 * Derives the program's folder and name from its executable at each call, unless a test has set
 * both, and reads the web site from the registry over a built-in default.
 */
#include "export/base/App.h"

#include "platform/registry/Registry.h"

#include <filesystem>
#include <optional>

namespace {

std::optional<std::string> g_path;
std::optional<std::string> g_exeName;

std::filesystem::path runningExecutable()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder stands in for the executable's own.
    return ec ? std::filesystem::current_path() / "VELKARExport" : exe;
}

} // namespace

namespace App {

std::string Path()
{
    if (g_path)
        return *g_path;
    return runningExecutable().parent_path().string();
}

std::string EXEName()
{
    if (g_exeName)
        return *g_exeName;
    return runningExecutable().stem().string();
}

std::string WebSite()
{
    std::string site = "https://velkar.zorva.example";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zorva Systems\\VELKAR_Backup", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        char value[1024] = {};
        // One byte less than the zeroed buffer, so the text stays terminated even when the stored
        // value has no NUL of its own.
        DWORD size = sizeof value - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key, "WebSite", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
            type == REG_SZ && value[0] != '\0')
            site = value;
        RegCloseKey(key);
    }
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site;
}

int Major()
{
    return 4;
}
int Minor()
{
    return 2;
}
int Revision()
{
    return 17;
}

void overridePathForTesting(const std::string& path, const std::string& exeName)
{
    g_path = path;
    g_exeName = exeName;
}

} // namespace App
