/*
 * Stores named VARIANT values in a map ordered without regard to ASCII case and hands out copies
 * made under the table's lock. GetBool and GetLong read one field of such a copy without
 * converting its type. Creating the shared table uses a separate lock.
 */
#include "SecMsgServer/ZoSessionKeyConfig.h"

#include <atomic>
#include <memory>

namespace {

char16_t foldCase(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

CKxCritSect g_configLock;
std::atomic<ZoSessionKeyConfig*> g_config{nullptr};
// Deletes the table when the library unloads, so that nothing of it outlives the code.
std::unique_ptr<ZoSessionKeyConfig> g_configOwner;

} // namespace

bool ZoSessionKeyConfig::NoCaseLess::operator()(const CKxString& left, const CKxString& right) const
{
    const OLECHAR* a = left.GetText();
    const OLECHAR* b = right.GetText();
    a = a != nullptr ? a : u"";
    b = b != nullptr ? b : u"";
    for (;; ++a, ++b) {
        const char16_t x = foldCase(*a);
        const char16_t y = foldCase(*b);
        // At a shared end both are zero and the result is false in either order, which the map
        // takes as equal. A prefix sorts first: "ab" ends with 0 < 'c' against "abc".
        if (x != y || x == 0)
            return x < y;
    }
}

void ZoSessionKeyConfig::Get(VARIANT* pvarOut, const OLECHAR* pszName)
{
    const CKxString name(pszName);
    if (pvarOut == nullptr)
        throw E_POINTER;
    KxInitVariant(pvarOut);
    CKxAutoLock lock(&m_lock, true);
    const auto found = m_map.find(name);
    if (found != m_map.end())
        KxThrowIfFailed(VariantCopyInd(pvarOut, &found->second));
}

bool ZoSessionKeyConfig::GetBool(const OLECHAR* pszName)
{
    VARIANT value;
    Get(&value, pszName);
    const bool result = value.boolVal == VARIANT_TRUE;
    VariantClear(&value);
    return result;
}

LONG ZoSessionKeyConfig::GetLong(const OLECHAR* pszName)
{
    VARIANT value;
    Get(&value, pszName);
    const LONG result = value.lVal;
    VariantClear(&value);
    return result;
}

HRESULT ZoSessionKeyConfig::Set(const OLECHAR* pszName, VARIANT var)
{
    try {
        const CKxString name(pszName);
        // Copied before the erase, so a failing copy leaves the old entry in place.
        CKxVariant copy(var);
        CKxAutoLock lock(&m_lock, true);
        // emplace would keep an existing entry, so the old one goes first.
        m_map.erase(name);
        m_map.emplace(name, copy);
    } catch (...) {
        VariantClear(&var);
        throw;
    }
    VariantClear(&var);
    return S_OK;
}

ZoSessionKeyConfig* GetSessionKeyConfig()
{
    if (ZoSessionKeyConfig* config = g_config.load())
        return config;
    CKxAutoLock lock(&g_configLock, true);
    // Another thread may have made the table while this one waited for the lock.
    if (g_config.load() == nullptr) {
        g_configOwner = std::make_unique<ZoSessionKeyConfig>();
        g_config = g_configOwner.get();
    }
    return g_config.load();
}
