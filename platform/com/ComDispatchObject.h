#pragma once
// The IDispatch half of a server object with a dual interface and no type library: the
// object lists its members in a static table kMembers (DispatchTable.h), and this base
// answers GetIDsOfNames and Invoke from it and says that there is no type information.
//
//   class Calculator : public platform::ComDispatchObject<Calculator, ICalculator> { ...
//       friend class platform::ComDispatchObject<Calculator, ICalculator>;
//       static constexpr platform::DispatchMember<Calculator> kMembers[] = {...};
//   };

#include "platform/com/ComModule.h"
#include "platform/com/DispatchTable.h"

namespace platform {

// IDispatch's type-information members for an object without a type library.
template <class Interface> class ComUntypedDispatch : public ComObjectBase<Interface>
{
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override
    {
        if (pctinfo == nullptr)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override
    {
        if (ppTInfo != nullptr)
            *ppTInfo = nullptr;
        return E_NOTIMPL;
    }
};

template <class Derived, class Interface> class ComDispatchObject : public ComUntypedDispatch<Interface>
{
public:
    HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override
    {
        return dispatchIdsOfNames(Derived::kMembers, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                   UINT* argErr) override
    {
        return dispatchInvoke(static_cast<Derived*>(this), Derived::kMembers, id, flags, params, result, excepInfo,
                              argErr);
    }

protected:
    // IUnknown, IDispatch and the dual interface iid.
    void* answersDual(REFIID riid, REFIID iid)
    {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == iid)
            return static_cast<Interface*>(this);
        return nullptr;
    }
};

} // namespace platform
