#pragma once
// CKxStackTrace: the calling thread's stack as text, one line per frame with its
// module, symbol, offset and source line, for the exception reports of the common
// library. Frames are walked with backtrace, their modules named by the dynamic linker
// (dladdr), their symbols and source lines read from the modules' debugging information
// (KxSymbolEngine.h) and demangled; nothing is printed to a terminal and nothing is
// thrown.
//
// A line reads "0x<address> <module>: <symbol> + <n> bytes" (no " + ..." at the
// symbol's start), followed, when the module has line information for the frame, by
// "\r\n\t\t<source file>, Line <n>"; a frame in a module without a name for it reads
// "0x<address> <module>: <unknown symbol>", one in no module
// "0x<address> <unknown module>: : <unknown symbol>". Addresses are full 64-bit values,
// written with at least eight upper-case hex digits.

#include "Common/Src/KxString.h"

#include <cstdint>
#include <vector>

class CKxStackTrace
{
public:
    // The most steps a capture walks.
    static constexpr DWORD kMaxSteps = 512;

    // Replaces strText by the current thread's stack trace and returns it: a capture that
    // skips its own step, formatted without the outermost frame.
    static CKxString& GetStackTrace(CKxString& strText);

    // Records the program counter of each step of the current thread's stack, at most
    // kMaxSteps; steps 0 (this function) up to and including dwSkip are not recorded,
    // nor is a step whose program counter is 0. A capture that runs out of memory keeps
    // what it has.
    void CaptureStack(DWORD dwSkip);

    // Replaces strText by one line per recorded frame, innermost first, each followed by
    // "\r\n", leaving out the dwOmitLast outermost frames.
    void FormatStack(CKxString& strText, DWORD dwOmitLast) const;

    // Appends the line of one code address to strText. The address is taken as a return
    // address, as a capture records them: its source line is that of the instruction
    // before it, the call.
    static void FormatFrame(uintptr_t address, CKxString& strText);

    const std::vector<uintptr_t>& GetAddresses() const { return m_addresses; }

private:
    std::vector<uintptr_t> m_addresses;
};
