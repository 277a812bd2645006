#pragma once
// What every object of the stand-in data-object layer shares: reference counting and
// the library lock (ComObjectBase), an IDispatch that knows no names (the suite calls
// the layer through its vtables), the object type, and for property managers the
// property members over one function that gives a property's value.

#include "platform/com/ComDispatchObject.h"
#include "platform/com/DispatchTable.h"
#include "platform/olvane/KxTesk.h"

namespace olvane {

// IDispatch without names, and QueryInterface over IUnknown, IDispatch and the ids the
// object names in answersOwn.
template <class Interface> class TeskDispatch : public platform::ComUntypedDispatch<Interface>
{
public:
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT count, LCID, DISPID* ids) override
    {
        for (UINT i = 0; ids != nullptr && i < count; ++i)
            ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    // True for each interface id, beyond IUnknown and IDispatch, that the object answers.
    virtual bool answersOwn(REFIID riid) const = 0;
    void* answers(REFIID riid) override
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || answersOwn(riid))
            return static_cast<Interface*>(this);
        return nullptr;
    }
};

// An object of the layer: it answers IKxTeskObject and tells its type.
template <class Interface> class TeskObject : public TeskDispatch<Interface>
{
public:
    HRESULT get_Type(KxTeskObjectType* pVal) override
    {
        if (pVal == nullptr)
            return E_POINTER;
        *pVal = type();
        return S_OK;
    }

protected:
    virtual KxTeskObjectType type() const = 0;
    void* answers(REFIID riid) override
    {
        if (riid == IID_IKxTeskObject)
            return static_cast<Interface*>(this);
        return TeskDispatch<Interface>::answers(riid);
    }
};

// A property manager: Get and GetMany over property(), GetStream over stream(); the
// members that change or list properties are not offered.
template <class Interface> class TeskPropertyObject : public TeskObject<Interface>
{
public:
    HRESULT Get(KxPropId id, VARIANT* pVal) override
    {
        if (pVal == nullptr)
            return E_POINTER;
        VariantInit(pVal);
        return property(id, pVal);
    }
    HRESULT GetMany(VARIANT* ids, VARIANT* values) override;
    HRESULT GetStream(KxObjectAccessType access, KxPropId id, VARIANT* pVal) override
    {
        if (pVal == nullptr)
            return E_POINTER;
        VariantInit(pVal);
        return stream(access, id, pVal);
    }
    HRESULT Set(KxPropId, VARIANT*) override { return E_NOTIMPL; }
    HRESULT SetMany(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Commit(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT DeleteProperties(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT Copy(VARIANT*, IKxTeskPropertyManager*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetAllIDs(LONG*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetIDs(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetNames(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT EmptyCache() override { return S_OK; }
    HRESULT DumpCache() override { return S_OK; }
    HRESULT DumpCacheToString(BSTR* pText) override
    {
        if (pText == nullptr)
            return E_POINTER;
        *pText = SysAllocString(u"");
        return *pText != nullptr ? S_OK : E_OUTOFMEMORY;
    }

protected:
    void* answers(REFIID riid) override
    {
        if (riid == IID_IKxTeskPropertyManager)
            return static_cast<Interface*>(this);
        return TeskObject<Interface>::answers(riid);
    }
    // The value of property id into *value (initialised); KX_E_NOT_FOUND when the object
    // has none.
    virtual HRESULT property(KxPropId id, VARIANT* value) = 0;
    // The stream of property id; by default no property of the object has one.
    virtual HRESULT stream(KxObjectAccessType, KxPropId, VARIANT*) { return KX_E_NOT_FOUND; }
};

// GetMany for any property manager: the ids as a one-dimensional array of VARIANT (the
// VARIANT by reference too) give the values in the same shape and order; a property the
// object lacks (or an id that is no number) comes back as VT_ERROR holding the failure.
// A property that cannot be read (the store's error) fails the whole call with it.
// E_INVALIDARG for ids of another shape.
HRESULT getManyProperties(IKxTeskPropertyManager* object, VARIANT* ids, VARIANT* values);

template <class Interface> HRESULT TeskPropertyObject<Interface>::GetMany(VARIANT* ids, VARIANT* values)
{
    return getManyProperties(this, ids, values);
}

} // namespace olvane
