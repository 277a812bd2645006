#include "Common/Src/KxStackTrace.h"

#include "Common/Src/KxSymbolEngine.h"
#include "platform/text/Cp1252.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <string>

namespace {

void append(CKxString& strText, const std::string& utf8)
{
    strText += CKxString(platform::utf8ToUtf16(utf8).c_str());
}

// The demangled name, or the name as it is when it is not a C++ name.
std::string demangled(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && plain != nullptr ? plain : name;
    std::free(plain);
    return result;
}

} // namespace

CKxString& CKxStackTrace::GetStackTrace(CKxString& strText)
{
    CKxStackTrace trace;
    trace.CaptureStack(0);
    trace.FormatStack(strText, 1);
    return strText;
}

// Not inlined: step 0 of the walk must be this function, whatever the optimiser does.
__attribute__((noinline)) void CKxStackTrace::CaptureStack(DWORD dwSkip)
{
    m_addresses.clear();
    void* frames[kMaxSteps];
    const int steps = backtrace(frames, static_cast<int>(kMaxSteps));
    try {
        for (int step = 0; step < steps; ++step) {
            if (static_cast<DWORD>(step) > dwSkip && frames[step] != nullptr)
                m_addresses.push_back(reinterpret_cast<uintptr_t>(frames[step]));
        }
    } catch (...) {
        // Out of memory: the frames recorded so far make the trace.
    }
}

void CKxStackTrace::FormatStack(CKxString& strText, DWORD dwOmitLast) const
{
    strText.Empty();
    const size_t count = m_addresses.size() > dwOmitLast ? m_addresses.size() - dwOmitLast : 0;
    for (size_t i = 0; i < count; ++i) {
        FormatFrame(m_addresses[i], strText);
        strText += CKxString(u"\r\n");
    }
}

void CKxStackTrace::FormatFrame(uintptr_t address, CKxString& strText)
{
    char head[32];
    std::snprintf(head, sizeof head, "0x%08" PRIXPTR " ", address);
    std::string line = head;
    Dl_info info = {};
    const bool inModule =
        dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0';
    if (inModule) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        line += slash != nullptr ? slash + 1 : info.dli_fname;
    } else {
        line += "<unknown module>: ";
    }
    line += ": ";
    KxCodeLocation location;
    if (inModule) {
        // The address is a return address: the call it returns from is the instruction before it.
        location = KxLookupCode(address, address - 1, reinterpret_cast<uintptr_t>(info.dli_fbase));
        if (location.strSymbol.empty() && info.dli_sname != nullptr && info.dli_saddr != nullptr) {
            // No symbol table the engine could read: the dynamic linker's exported name.
            location.strSymbol = info.dli_sname;
            location.displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
        }
    }
    if (location.strSymbol.empty()) {
        line += "<unknown symbol>";
        append(strText, line);
        return;
    }
    // A symbol table may name a symbol with its version ("name@@VERSION"): the name alone.
    line += demangled(location.strSymbol.substr(0, location.strSymbol.find('@')).c_str());
    if (location.displacement != 0)
        line += " + " + std::to_string(location.displacement) + " bytes";
    if (!location.strSourceFile.empty())
        line += "\r\n\t\t" + location.strSourceFile + ", Line " + std::to_string(location.nSourceLine);
    append(strText, line);
}
