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
    SAFEARRAY* result = nullptr;
    const HRESULT mapped = mapOneDimension(variantArrayOf(ids), VT_VARIANT, &result,
                                           [object, array = variantArrayOf(ids)](LONG* from, LONG* to, SAFEARRAY* out) {
                                               VARIANT id;
                                               VariantInit(&id);
                                               VARIANT number;
                                               VariantInit(&number);
                                               VARIANT value;
                                               VariantInit(&value);
                                               HRESULT hr = SafeArrayGetElement(array, from, &id);
                                               if (SUCCEEDED(hr))
                                                   hr = VariantChangeType(&number, &id, 0, VT_I4);
                                               if (SUCCEEDED(hr))
                                                   hr = object->Get(static_cast<KxPropId>(number.lVal), &value);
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
    values->vt = VT_ARRAY | VT_VARIANT;
    values->parray = result;
    return S_OK;
}

} // namespace olvane
