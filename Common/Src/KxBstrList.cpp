/*
 * Keeps a list of texts in a BSTR safe array inside a VARIANT. Appends of wide, ANSI and numeric
 * texts end in one helper that enlarges the array by one element and stores a copy there; copying
 * between lists and variants goes element by element. Safe array calls copy strings in and out, so
 * each method frees its own temporaries. The list owns its array, and a null array pointer marks a
 * list without one, which the methods test before use. The cursor serves only the walk by GetCount
 * and GetNext.
 */
#include "Common/Src/KxBstrList.h"

#include "platform/text/CodePage.h"
#include "platform/text/WideString.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Takes the stored length, so embedded null characters count; a null BSTR reads as empty. BSTR is
// itself an OLECHAR pointer, so constness alone selects between the two overloads: a plain
// non-const buffer would land here and have no length prefix.
std::u16string_view textOf(BSTR b)
{
    return b != nullptr ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view();
}

std::u16string_view textOf(const OLECHAR* text)
{
    return text != nullptr ? std::u16string_view(text, platform::wideLength(text)) : std::u16string_view();
}

// Appends a copy of text at the end of a one-dimensional BSTR array with lower bound 0.
HRESULT appendTo(SAFEARRAY* psa, BSTR text)
{
    LONG upper = -1;
    // An empty array has upper bound -1. INT32_MAX is refused because adding 1 to it would
    // overflow.
    if (FAILED(SafeArrayGetUBound(psa, 1, &upper)) || upper == INT32_MAX)
        return E_FAIL;
    const LONG count = upper + 1;
    // With three elements upper is 2 and count 3: the array is resized to four elements and the
    // text goes to index 3.
    SAFEARRAYBOUND bound{static_cast<ULONG>(count) + 1, 0};
    if (FAILED(SafeArrayRedim(psa, &bound)))
        return E_FAIL;
    LONG index = count;
    // The array stores its own copy, so the caller still has to free text.
    return FAILED(SafeArrayPutElement(psa, &index, text)) ? E_FAIL : S_OK;
}

} // namespace

CKxBstrList::CKxBstrList()
{
    // Must come before Create, which first destroys the current array and would otherwise free an
    // uninitialised pointer. The other constructors keep the same order.
    ClearFields();
    Create();
}

CKxBstrList::CKxBstrList(const OLECHAR* pszFirst, ...)
{
    ClearFields();
    if (FAILED(Create()) || pszFirst == nullptr)
        return;
    va_list args;
    va_start(args, pszFirst);
    // The arguments must end with a null of pointer type, as nothing else tells the loop where to
    // stop.
    for (const OLECHAR* text = pszFirst; text != nullptr; text = va_arg(args, const OLECHAR*)) {
        if (FAILED(Append(text))) {
            Destroy();
            // Leaves the loop rather than the constructor, so that va_end still runs.
            break;
        }
    }
    va_end(args);
}

CKxBstrList::CKxBstrList(const CKxBstrList& other)
{
    ClearFields();
    // A source without an array is VT_EMPTY, which AppendArray accepts, so its copy is an empty
    // list that has an array.
    if (SUCCEEDED(Create()) && FAILED(AppendArray(other.m_var)))
        Destroy();
}

CKxBstrList::~CKxBstrList()
{
    Destroy();
}

CKxBstrList& CKxBstrList::operator=(const CKxBstrList& other)
{
    // Create destroys the current array, so assigning a list to itself would lose the texts before
    // they were copied.
    if (&other != this) {
        Create();
        AppendArray(other.m_var);
    }
    return *this;
}

void CKxBstrList::ClearFields()
{
    // All zero bits give VT_EMPTY and a null array pointer, the state that the other methods take
    // as a list without an array.
    std::memset(static_cast<void*>(&m_var), 0, sizeof m_var);
    m_lCursor = 0;
}

HRESULT CKxBstrList::Create()
{
    Destroy();
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 0);
    if (psa == nullptr)
        return E_FAIL;
    m_var.vt = VT_ARRAY | VT_BSTR;
    m_var.parray = psa;
    return S_OK;
}

void CKxBstrList::Destroy()
{
    if (m_var.parray != nullptr)
        SafeArrayDestroy(m_var.parray);
    ClearFields();
}

void CKxBstrList::Release(int nFlag)
{
    if (nFlag == 1 && m_var.parray != nullptr) {
        SafeArrayDestroy(m_var.parray);
        m_var.parray = nullptr;
        m_var.vt = VT_EMPTY;
        m_lCursor = 0;
    }
}

LONG CKxBstrList::Count() const
{
    LONG upper = -1;
    // E_FAIL is negative as a LONG, so a loop running while i < count does nothing when the count
    // fails.
    if (m_var.parray == nullptr || FAILED(SafeArrayGetUBound(m_var.parray, 1, &upper)))
        return E_FAIL;
    return upper + 1;
}

HRESULT CKxBstrList::Append(const OLECHAR* pszText)
{
    if (m_var.parray == nullptr || pszText == nullptr)
        return E_FAIL;
    // A BSTR array takes its elements as BSTRs, so the plain text is turned into a temporary one
    // first.
    BSTR copy = SysAllocString(pszText);
    if (copy == nullptr)
        return E_FAIL;
    const HRESULT hr = appendTo(m_var.parray, copy);
    SysFreeString(copy);
    return hr;
}

HRESULT CKxBstrList::Append(const char* pszText)
{
    if (m_var.parray == nullptr || pszText == nullptr)
        return E_FAIL;
    const size_t bytes = std::strlen(pszText);
    // Keeps the length within the int arguments of the conversion below.
    if (bytes > static_cast<size_t>(INT32_MAX - 2))
        return E_FAIL;
    // One UTF-16 unit for each byte is enough for Windows-1252. SysAllocStringLen adds the
    // terminating null that the wide Append relies on.
    BSTR wide = SysAllocStringLen(nullptr, static_cast<UINT>(bytes));
    if (wide == nullptr)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    // MultiByteToWideChar fails on a length of 0, so an empty text skips the conversion and is
    // appended as it is.
    if (bytes == 0 ||
        MultiByteToWideChar(CP_ACP, 0, pszText, static_cast<int>(bytes), wide, static_cast<int>(bytes)) > 0)
        hr = Append(wide);
    SysFreeString(wide);
    return hr;
}

HRESULT CKxBstrList::Append(ULONG ulValue)
{
    if (m_var.parray == nullptr)
        return E_FAIL;
    const std::string digits = std::to_string(ulValue);
    const std::u16string wide(digits.begin(), digits.end());
    return Append(wide.c_str());
}

HRESULT CKxBstrList::AppendArray(VARIANT var)
{
    if (m_var.parray == nullptr)
        return E_FAIL;
    // Nothing to add counts as success, but only after the test that this list has an array.
    if (var.vt == VT_EMPTY)
        return S_OK;
    LONG lower = 0;
    LONG upper = -1;
    if (var.vt != (VT_ARRAY | VT_BSTR) || var.parray == nullptr || SafeArrayGetDim(var.parray) != 1 ||
        FAILED(SafeArrayGetLBound(var.parray, 1, &lower)) || lower != 0 ||
        FAILED(SafeArrayGetUBound(var.parray, 1, &upper)))
        return E_FAIL;
    // The upper bound was read before the loop, so appending the list's own variant adds each old
    // element once and ends.
    for (LONG i = 0; i <= upper; ++i) {
        BSTR element = nullptr;
        if (FAILED(SafeArrayGetElement(var.parray, &i, &element)))
            return E_FAIL;
        // Refuses a null element and copies up to the first null character. Elements appended
        // before a failure stay in the list.
        const HRESULT hr = Append(element);
        SysFreeString(element);
        if (FAILED(hr))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CKxBstrList::CopyTo(VARIANT* pvarTarget) const
{
    if (m_var.parray == nullptr || pvarTarget == nullptr)
        return E_FAIL;
    // The target is overwritten without being cleared, since in these states it holds no array to
    // free.
    if (pvarTarget->vt == VT_EMPTY || ((pvarTarget->vt & VT_ARRAY) && pvarTarget->parray == nullptr)) {
        // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
        std::memset(static_cast<void*>(pvarTarget), 0, sizeof(VARIANT));
        // The type is set only after the array exists, so a failed allocation leaves the target
        // VT_EMPTY.
        pvarTarget->parray = SafeArrayCreateVector(VT_BSTR, 0, 0);
        if (pvarTarget->parray == nullptr)
            return E_FAIL;
        pvarTarget->vt = VT_ARRAY | VT_BSTR;
    }
    if (pvarTarget->vt != (VT_ARRAY | VT_BSTR) || SafeArrayGetDim(pvarTarget->parray) != 1)
        return E_FAIL;
    // Read once before the target grows, so copying into the list's own variant doubles the list
    // and stops.
    const LONG count = Count();
    for (LONG i = 0; i < count; ++i) {
        BSTR element = nullptr;
        if (FAILED(SafeArrayGetElement(m_var.parray, &i, &element)))
            return E_FAIL;
        const HRESULT hr = appendTo(pvarTarget->parray, element);
        SysFreeString(element);
        if (FAILED(hr))
            return E_FAIL;
    }
    return S_OK;
}

HRESULT CKxBstrList::Lookup(const OLECHAR* pszName, BSTR* pbstrValue) const
{
    if (pbstrValue == nullptr)
        return E_FAIL;
    // The old value is freed even when the lookup then fails, so *pbstrValue must be null or a
    // valid BSTR on entry.
    SysFreeString(*pbstrValue);
    *pbstrValue = nullptr;
    if (m_var.parray == nullptr)
        return E_FAIL;
    const LONG count = Count();
    // A last name without a value is not compared: with five elements i takes 0 and 2, and element
    // 4 is skipped.
    for (LONG i = 0; i + 1 < count; i += 2) {
        BSTR name = nullptr;
        if (FAILED(SafeArrayGetElement(m_var.parray, &i, &name)))
            return E_FAIL;
        // A null pszName reads as empty and so matches an empty name.
        const bool match = textOf(name) == textOf(pszName);
        SysFreeString(name);
        if (match) {
            LONG valueIndex = i + 1;
            if (FAILED(SafeArrayGetElement(m_var.parray, &valueIndex, pbstrValue)))
                return E_FAIL;
            return S_OK;
        }
    }
    return E_FAIL;
}

LONG CKxBstrList::GetCount()
{
    m_lCursor = 0;
    return Count();
}

HRESULT CKxBstrList::GetNext(BSTR* pbstrItem, LONG* plIndex)
{
    if (pbstrItem == nullptr)
        return E_FAIL;
    SysFreeString(*pbstrItem);
    *pbstrItem = nullptr;
    if (m_var.parray == nullptr)
        return E_FAIL;
    // A caller's own index leaves the list's cursor where it is, so several walks can run side by
    // side.
    LONG* index = plIndex != nullptr ? plIndex : &m_lCursor;
    if (*index < 0 || *index >= Count())
        return E_FAIL;
    if (FAILED(SafeArrayGetElement(m_var.parray, index, pbstrItem))) {
        *pbstrItem = nullptr;
        return E_FAIL;
    }
    ++*index;
    return S_OK;
}

HRESULT CKxBstrList::ClearMatching(const OLECHAR* pszText)
{
    if (m_var.parray == nullptr)
        return S_OK;
    // One empty BSTR serves all matches, because the array copies it at each put.
    BSTR empty = SysAllocString(u"");
    if (empty == nullptr)
        return E_FAIL;
    HRESULT hr = S_OK;
    const LONG count = Count();
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
        BSTR element = nullptr;
        if (FAILED(SafeArrayGetElement(m_var.parray, &i, &element))) {
            hr = E_FAIL;
            break;
        }
        const bool match = textOf(element) == textOf(pszText);
        SysFreeString(element);
        if (match && FAILED(SafeArrayPutElement(m_var.parray, &i, empty)))
            hr = E_FAIL;
    }
    SysFreeString(empty);
    return hr;
}

HRESULT CKxBstrList::SetAt(const OLECHAR* pszText, LONG* plIndex)
{
    if (m_var.parray == nullptr || plIndex == nullptr || pszText == nullptr)
        return E_FAIL;
    BSTR copy = SysAllocString(pszText);
    if (copy == nullptr)
        return E_FAIL;
    // Replaces an existing element only. An index outside the bounds is refused by the safe array,
    // so the list does not grow here.
    const HRESULT hr = SafeArrayPutElement(m_var.parray, plIndex, copy);
    SysFreeString(copy);
    return FAILED(hr) ? E_FAIL : S_OK;
}
