#include "export/base/QtEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt takes a runtime folder only when the account owns it and nobody else may enter it.
bool isPrivateFolder(const std::string& path)
{
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 07777) == 0700;
}

} // namespace

bool ChooseWindowPlatform(bool silent, int argc, char** argv)
{
    if (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    if (!silent)
        return false;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

void ProvidePrivateRuntimeFolder(const std::string& parent)
{
    if (isSet("XDG_RUNTIME_DIR"))
        return;
    const std::string path = parent + "/velkar-runtime-" + std::to_string(geteuid());
    // mkdir never follows a link at the name, and a folder it finds is checked, not trusted.
    if ((mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(path)) {
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
        return;
    }
    std::string fresh = path + "-XXXXXX";
    if (mkdtemp(fresh.data()) != nullptr && isPrivateFolder(fresh))
        setenv("XDG_RUNTIME_DIR", fresh.c_str(), 1);
}
