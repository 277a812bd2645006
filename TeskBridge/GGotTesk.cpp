// TeskBridge's one class, GGotTesk, in its server library TeskBridge.so. Unlike the
// bridge it replaces, a failed lookup is answered with its failure rather than with
// success and no object, so the caller can tell and log why.

#include "TeskBridge/IGGotTesk.h"

#include "Common/Src/KxComPtr.h"
#include "TeskBridge/TeskLookup.h"
#include "platform/com/ComDispatchObject.h"

namespace {

// Serves early-bound callers through Get and get_TeskMgr, and late-bound ones through the invoke
// functions listed in kMembers, which end in the same two methods.
class GGotTesk : public platform::ComDispatchObject<GGotTesk, IGGotTesk>
{
    // The base template needs the private member table below.
    friend class platform::ComDispatchObject<GGotTesk, IGGotTesk>;

public:
    // The result is cleared before the lookup, so a failure leaves the caller with null and not
    // with an old pointer. The final QueryInterface gives the caller a reference of its own, while
    // the local one ends with manager.
    HRESULT Get(IDispatch** ppdisp) override
    {
        if (ppdisp == nullptr)
            return E_POINTER;
        *ppdisp = nullptr;
        CKxComPtr<IKxTeskManager> manager;
        const HRESULT hr = LookupTeskManager(&manager);
        if (FAILED(hr))
            return hr;
        return manager->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ppdisp));
    }
    HRESULT get_TeskMgr(IDispatch** pVal) override { return static_cast<IGGotTesk*>(this)->Get(pVal); }

protected:
    void* answers(REFIID riid) override { return answersDual(riid, IID_IGGotTesk); }

private:
    // Both members by name: a failure is raised as an exception carrying its code.
    HRESULT answer(HRESULT hr, IDispatch* manager, VARIANT* result, EXCEPINFO* excepInfo)
    {
        // Checked first, so on failure neither result nor manager is touched.
        if (FAILED(hr))
            return platform::raiseDispatchException(excepInfo, hr, u"TeskBridge.GGotTesk.1",
                                                    u"The Tesk manager could not be found.");
        // The VARIANT takes over the reference from the lookup, so there is no AddRef. A caller
        // that wants no result leaves nobody to own that reference, and it is released.
        if (result != nullptr) {
            VariantClear(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = manager;
        } else if (manager != nullptr) {
            manager->Release();
        }
        return hr;
    }
    HRESULT invokeTeskMgr(DISPPARAMS*, VARIANT* result, EXCEPINFO* excepInfo)
    {
        IDispatch* manager = nullptr;
        const HRESULT hr = get_TeskMgr(&manager);
        return answer(hr, manager, result, excepInfo);
    }
    // The object goes back through the by-reference argument and not through result.
    HRESULT invokeGet(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        VARIANT& out = params->rgvarg[0];
        // Only a by-reference object variable with a place to write to will do; anything else is
        // refused before the lookup starts.
        if (out.vt != (VT_BYREF | VT_DISPATCH) || out.ppdispVal == nullptr)
            return DISP_E_TYPEMISMATCH;
        // The caller's variable may still hold an object. Get overwrites the pointer without
        // releasing it, so the old reference is given up here.
        if (*out.ppdispVal != nullptr) {
            (*out.ppdispVal)->Release();
            *out.ppdispVal = nullptr;
        }
        const HRESULT hr = Get(out.ppdispVal);
        return FAILED(hr) ? answer(hr, nullptr, nullptr, excepInfo) : hr;
    }

    // The number is the count of arguments: one for Get, none for the property.
    static constexpr platform::DispatchMember<GGotTesk> kMembers[] = {
        {u"Get", DISPID_GGotTeskGet, DISPATCH_METHOD, 1, &GGotTesk::invokeGet},
        {u"TeskMgr", DISPID_GGotTeskTeskMgr, DISPATCH_PROPERTYGET, 0, &GGotTesk::invokeTeskMgr},
    };
};

const platform::ComTypeLibInfo kTypeLib{LIBID_TESKBRIDGELib, 1,          0, "TeskBridge 1.0 Type Library",
                                        IID_IGGotTesk,       "IGGotTesk"};

// Built in a function so that the two fields set by name are filled in before the constant array
// copies the entry.
platform::ComClassInfo bridgeClass()
{
    platform::ComClassInfo info{CLSID_GGotTesk,   kGGotTeskProgId, "TeskBridge.GGotTesk",
                                "GGotTesk Class", &kTypeLib,       &platform::createComObject<GGotTesk>};
    info.threadingModel = "Both";
    info.programmable = true;
    return info;
}

const platform::ComClassInfo kClasses[] = {bridgeClass()};

} // namespace

VELKAR_COM_SERVER(kClasses)
