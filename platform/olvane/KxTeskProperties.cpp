// GetMany of the stand-in's property managers, over each object's Get.

#include "platform/olvane/KxTeskObject.h"

#include "platform/olvane/ArrayMap.h"

namespace olvane {
namespace {

// The elements of a one-dimensional VT_ARRAY|VT_VARIANT (directly or by reference).
SAFEARRAY* variantArrayOf(VARIANT* v)
{
    if (v == nullptr)
        return nullptr;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal != nullptr)
        v = v->pvarVal;
    if (v->vt == (VT_ARRAY | VT_VARIANT | VT_BYREF))
        return v->pparray != nullptr ? *v->pparray : nullptr;
    if (v->vt != (VT_ARRAY | VT_VARIANT) || v->parray == nullptr)
        return nullptr;
    return v->parray;
}

} // namespace

HRESULT getManyProperties(IKxTeskPropertyManager* object, VARIANT* ids, VARIANT* values)
{
    if (values == nullptr)
        return E_POINTER;
    VariantInit(values);
    SAFEARRAY* array = variantArrayOf(ids);
    SAFEARRAY* result = nullptr;
    HRESULT readFailure = S_OK;
    const HRESULT mapped = mapOneDimension(array, VT_VARIANT, &result, [&](LONG* from, LONG* to, SAFEARRAY* out) {
        VARIANT id;
        VariantInit(&id);
        VARIANT number;
        VariantInit(&number);
        VARIANT value;
        VariantInit(&value);
        HRESULT hr = SafeArrayGetElement(array, from, &id);
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&number, &id, 0, VT_I4);
        if (SUCCEEDED(hr)) {
            hr = object->Get(static_cast<KxPropId>(number.lVal), &value);
            if (FAILED(hr) && hr != KX_E_NOT_FOUND && SUCCEEDED(readFailure))
                readFailure = hr;
        }
        if (FAILED(hr)) {
            VariantClear(&value);
            value.vt = VT_ERROR;
            value.scode = hr;
        }
        SafeArrayPutElement(out, to, &value);
        VariantClear(&value);
        VariantClear(&id);
    });
    if (FAILED(mapped))
        return mapped;
    // A value that could not be read is no value the object lacks: the whole call fails.
    if (FAILED(readFailure)) {
        SafeArrayDestroy(result);
        return readFailure;
    }
    values->vt = VT_ARRAY | VT_VARIANT;
    values->parray = result;
    return S_OK;
}

} // namespace olvane
