#pragma once
// The symbol engine of the stack traces: what the debugging information of this process's
// modules says about a code address (the symbol that holds it and the source line it was
// compiled from), read with elfutils' libdwfl. The engine is set up by its first lookup
// and then kept for the life of the process, so the debugging information of a module is
// read once; modules loaded or unloaded later are found again from the process's maps.
// Lookups from several threads are serialised by the engine's own lock.

#include <cstdint>
#include <string>

struct KxCodeLocation
{
    std::string strSymbol;      // mangled as the module holds it; empty when no symbol holds the address
    uintptr_t displacement = 0; // bytes from the symbol's start
    std::string strSourceFile;  // as the debugging information names it; empty without line information
    int nSourceLine = 0;
};

// Looks up the symbol of symbolAddress and the source line of lineAddress, both inside
// the module that the dynamic linker loaded at moduleBase. Fields that cannot be found
// stay empty; nothing is thrown (an allocation failure leaves what was found so far).
KxCodeLocation KxLookupCode(uintptr_t symbolAddress, uintptr_t lineAddress, uintptr_t moduleBase);
