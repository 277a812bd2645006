#include "platform/ole/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefixBytes = sizeof(UINT);
constexpr size_t kTerminatorBytes = sizeof(OLECHAR);
// The largest byte length whose whole block (prefix, text, terminator) still has a
// 32-bit size, as the prefix has.
constexpr UINT kMaxByteLength = 0xFFFFFFFFu - kPrefixBytes - kTerminatorBytes - 1;

UINT* prefixOf(BSTR bstr)
{
    return reinterpret_cast<UINT*>(reinterpret_cast<char*>(bstr) - kPrefixBytes);
}

// A block for len bytes, its prefix set and its text and terminator zeroed.
BSTR allocateBytes(UINT len)
{
    if (len > kMaxByteLength)
        return nullptr;
    // One extra byte keeps the terminator whole after an odd byte length.
    auto* block = static_cast<char*>(std::calloc(1, kPrefixBytes + len + kTerminatorBytes + 1));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &len, sizeof len);
    return reinterpret_cast<BSTR>(block + kPrefixBytes);
}

size_t textLength(const OLECHAR* psz)
{
    size_t n = 0;
    while (psz[n] != 0)
        ++n;
    return n;
}

} // namespace

BSTR SysAllocString(const OLECHAR* psz)
{
    if (psz == nullptr)
        return nullptr;
    const size_t length = textLength(psz);
    if (length > kMaxByteLength / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT cch)
{
    if (cch > kMaxByteLength / sizeof(OLECHAR))
        return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(strIn), cch * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len)
{
    BSTR bstr = allocateBytes(len);
    if (bstr != nullptr && psz != nullptr && len > 0)
        std::memcpy(bstr, psz, len);
    return bstr;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz)
{
    if (pbstr == nullptr)
        return FALSE;
    if (psz == nullptr) {
        SysFreeString(*pbstr);
        *pbstr = nullptr;
        return TRUE;
    }
    const size_t length = textLength(psz);
    if (length > kMaxByteLength / sizeof(OLECHAR))
        return FALSE;
    return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(length));
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch)
{
    if (pbstr == nullptr)
        return FALSE;
    // A new block first: psz may point into the old one.
    BSTR copy = SysAllocStringLen(psz, cch);
    if (copy == nullptr)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = copy;
    return TRUE;
}

void SysFreeString(BSTR bstrString)
{
    if (bstrString != nullptr)
        std::free(prefixOf(bstrString));
}

UINT SysStringLen(BSTR pbstr)
{
    return SysStringByteLen(pbstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr)
{
    if (bstr == nullptr)
        return 0;
    UINT len = 0;
    std::memcpy(&len, prefixOf(bstr), sizeof len);
    return len;
}
