#include "export/base/App.h"

#include "export/services/RegistryAPI.h"

#include <filesystem>
#include <optional>

namespace {

std::optional<std::string> g_path;
std::optional<std::string> g_exeName;

std::filesystem::path runningExecutable()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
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
    try {
        const db::Value v = GetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Zorva Systems\\VELKAR_Backup", "WebSite",
                                             kRegistryText, db::Value(site));
        if (!v.toText().empty())
            site = v.toText();
    } catch (const VbError&) {
    }
    while (!site.empty() && site.back() == '/')
        site.pop_back();
    return site;
}

int Major() { return 4; }
int Minor() { return 2; }
int Revision() { return 17; }

void overridePathForTesting(const std::string& path, const std::string& exeName)
{
    g_path = path;
    g_exeName = exeName;
}

} // namespace App
