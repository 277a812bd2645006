#include "Common/Src/KxSymbolEngine.h"

#include <elfutils/libdwfl.h>
#include <mutex>
#include <unistd.h>

namespace {

// The modules' own debugging information, or a separate debug file in the standard
// places (".debug" beside the module, /usr/lib/debug).
const Dwfl_Callbacks kCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    nullptr,
};

std::mutex g_engineLock;
// Set up by the first lookup and never ended: later traces reuse the modules' debugging
// information it has read.
Dwfl* g_pEngine = nullptr;
bool g_bEngineFailed = false;

// Reports the process's modules as its maps show them now; modules reported before keep
// what the engine read of them, modules no longer mapped are dropped.
bool reportModules(Dwfl* engine)
{
    dwfl_report_begin(engine);
    const int reported = dwfl_linux_proc_report(engine, getpid());
    return dwfl_report_end(engine, nullptr, nullptr) == 0 && reported == 0;
}

Dwfl* engine()
{
    if (g_pEngine == nullptr && !g_bEngineFailed) {
        g_pEngine = dwfl_begin(&kCallbacks);
        // An engine that cannot be set up gives no lookups; it is not tried again.
        g_bEngineFailed = g_pEngine == nullptr;
        if (g_pEngine != nullptr)
            reportModules(g_pEngine);
    }
    return g_pEngine;
}

Dwarf_Addr moduleStart(Dwfl_Module* module)
{
    Dwarf_Addr start = 0;
    dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    return start;
}

// The engine's module of the address, when it is the module the dynamic linker has at
// that base; otherwise the modules are reported anew (a library loaded or unloaded since
// the last report) and the address looked up again.
Dwfl_Module* moduleOf(Dwfl* engine, uintptr_t address, uintptr_t moduleBase)
{
    Dwfl_Module* module = dwfl_addrmodule(engine, address);
    if (module != nullptr && moduleStart(module) == moduleBase)
        return module;
    if (!reportModules(engine))
        return nullptr;
    module = dwfl_addrmodule(engine, address);
    return module != nullptr && moduleStart(module) == moduleBase ? module : nullptr;
}

} // namespace

KxCodeLocation KxLookupCode(uintptr_t symbolAddress, uintptr_t lineAddress, uintptr_t moduleBase)
{
    KxCodeLocation location;
    try {
        std::lock_guard<std::mutex> lock(g_engineLock);
        Dwfl* dwfl = engine();
        Dwfl_Module* module = dwfl != nullptr ? moduleOf(dwfl, symbolAddress, moduleBase) : nullptr;
        if (module == nullptr)
            return location;
        GElf_Off offset = 0;
        GElf_Sym symbol;
        const char* name = dwfl_module_addrinfo(module, symbolAddress, &offset, &symbol, nullptr, nullptr, nullptr);
        if (name != nullptr && *name != '\0') {
            location.strSymbol = name;
            location.displacement = offset;
        }
        Dwfl_Line* line = dwfl_module_getsrc(module, lineAddress);
        int lineNumber = 0;
        const char* file =
            line != nullptr ? dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr && *file != '\0') {
            location.strSourceFile = file;
            location.nSourceLine = lineNumber;
        }
    } catch (...) {
        // Out of memory: what was found so far.
    }
    return location;
}
