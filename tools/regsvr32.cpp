// regsvr32 [/u] [/s] <library>
// Registers (or with /u unregisters) an in-process COM server: loads the shared library
// and calls its DllRegisterServer (DllUnregisterServer) entry point, which writes (or
// removes) its classes in the registry of the machine folder. /s keeps it quiet.
// Exit status: 0 done, 1 bad arguments, 3 the library cannot be loaded, 4 it has no such
// entry point, 5 the entry point failed (its HRESULT is printed).
//
// A library named without a folder or by a relative path is taken from the current
// folder, never searched for: the server writes its own absolute path into the registry,
// and the COM runtime loads libraries by absolute path only.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using EntryPoint = int32_t (*)();

bool isSwitch(const char* arg, const char* name)
{
    return (arg[0] == '/' || arg[0] == '-') && strcasecmp(arg + 1, name) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    bool silent = false;
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (isSwitch(argv[i], "u"))
            unregister = true;
        else if (isSwitch(argv[i], "s"))
            silent = true;
        else if (library.empty())
            library = argv[i];
        else
            library.clear(), i = argc; // a second library name is an error
    }
    const auto say = [&](const std::string& text) {
        if (!silent)
            std::fprintf(stderr, "regsvr32: %s\n", text.c_str());
    };
    if (library.empty()) {
        say("usage: regsvr32 [/u] [/s] <library>");
        return 1;
    }

    if (library[0] != '/') {
        char folder[4096];
        if (getcwd(folder, sizeof folder) == nullptr) {
            say("the current folder cannot be read");
            return 3;
        }
        library = std::string(folder) + "/" + library;
    }
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        say("the module \"" + library + "\" failed to load: " + dlerror());
        return 3;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, entryName));
    if (!entry) {
        say("the module \"" + library + "\" was loaded but the entry-point " + entryName + " was not found.");
        return 4;
    }
    const int32_t hr = entry();
    if (hr < 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<uint32_t>(hr));
        say(std::string(entryName) + " in \"" + library + "\" failed with error code " + code + ".");
        return 5;
    }
    say(std::string(entryName) + " in \"" + library + "\" succeeded.");
    return 0;
}
