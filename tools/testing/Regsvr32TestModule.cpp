// A stand-in in-process server for regsvr32's tests: registering writes the file named by
// REGSVR32_PROBE, unregistering deletes it; with REGSVR32_FAIL set, registering fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer()
{
    if (std::getenv("REGSVR32_FAIL"))
        return static_cast<int32_t>(0x80004005);
    std::FILE* f = std::fopen(std::getenv("REGSVR32_PROBE"), "w");
    if (!f)
        return static_cast<int32_t>(0x80004005);
    std::fclose(f);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer()
{
    std::remove(std::getenv("REGSVR32_PROBE"));
    return 0;
}
