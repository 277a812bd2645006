#include "Common/Src/KxStackTrace.h"

#include "platform/win/Cp1252.h"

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
    if (!inModule || info.dli_sname == nullptr || info.dli_saddr == nullptr) {
        line += "<unknown symbol>";
    } else {
        line += demangled(info.dli_sname);
        const uintptr_t displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
        if (displacement != 0)
            line += " + " + std::to_string(displacement) + " bytes";
    }
    append(strText, line);
}
