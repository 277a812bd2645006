// A small in-process server for the COM runtime's tests: one class, "VelkarTest.Calculator.1",
// with a dual interface. Add is reachable through the vtable and through Invoke; Fail raises
// an exception whose code it leaves 0; Total is a property.

#include "platform/testing/ComTestServer.h"
#include "platform/com/ComDispatchObject.h"
#include "platform/com/DispatchTable.h"
#include "platform/ole/Variant.h"

namespace {

class TestCalculator : public platform::ComDispatchObject<TestCalculator, ITestCalculator>
{
    // Lets the base template, which receives this class as its parameter, reach the private member
    // table and handlers.
    friend class platform::ComDispatchObject<TestCalculator, ITestCalculator>;

public:
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        // A null pointer is refused before anything changes, so a failed call leaves the total
        // alone. Otherwise sums accumulate: 2 + 3 and then 4 + 1 bring Total to 10.
        if (sum == nullptr)
            return E_POINTER;
        *sum = a + b;
        m_total += *sum;
        return S_OK;
    }

protected:
    void* answers(REFIID riid) override { return answersDual(riid, IID_ITestCalculator); }

private:
    HRESULT invokeAdd(DISPPARAMS* params, VARIANT* result, EXCEPINFO*)
    {
        // Arguments arrive last first.
        VARIANT a;
        VARIANT b;
        VariantInit(&a);
        VariantInit(&b);
        // For Add(2, 3), rgvarg[0] holds 3 and goes to b. The targets are initialised first
        // because VariantChangeType clears its destination, and an argument that does not convert
        // to a LONG ends the call with that error.
        HRESULT hr = VariantChangeType(&b, &params->rgvarg[0], 0, VT_I4);
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&a, &params->rgvarg[1], 0, VT_I4);
        LONG sum = 0;
        // Going through Add keeps the total the same for both ways of calling.
        if (SUCCEEDED(hr))
            hr = Add(a.lVal, b.lVal, &sum);
        // A caller that ignores the return value may pass a null result.
        if (SUCCEEDED(hr) && result != nullptr) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = sum;
        }
        return hr;
    }
    HRESULT invokeFail(DISPPARAMS*, VARIANT*, EXCEPINFO* excepInfo)
    {
        return platform::raiseDispatchException(excepInfo, S_OK, u"VelkarTest.Calculator", u"always fails");
    }
    HRESULT invokeTotal(DISPPARAMS*, VARIANT* result, EXCEPINFO*)
    {
        if (result != nullptr) {
            VariantInit(result);
            result->vt = VT_I4;
            result->lVal = m_total;
        }
        return S_OK;
    }

    // Each row gives name, dispatch id, kind of access, number of arguments and handler.
    static constexpr platform::DispatchMember<TestCalculator> kMembers[] = {
        {u"Add", DISPID_TestAdd, DISPATCH_METHOD, 2, &TestCalculator::invokeAdd},
        {u"Fail", DISPID_TestFail, DISPATCH_METHOD, 0, &TestCalculator::invokeFail},
        {u"Total", DISPID_TestTotal, DISPATCH_PROPERTYGET, 0, &TestCalculator::invokeTotal},
    };

    LONG m_total = 0;
};

const platform::ComTypeLibInfo kTypeLib{
    LIBID_TestCalculatorLib, 1, 0, "VelkarTest 1.0 Type Library", IID_ITestCalculator, "ITestCalculator"};

// The row keeps a pointer to kTypeLib, which therefore needs static lifetime.
const platform::ComClassInfo kClasses[] = {
    {CLSID_TestCalculator, "VelkarTest.Calculator.1", "VelkarTest.Calculator", "VelkarTest Calculator", &kTypeLib,
     &platform::createComObject<TestCalculator>},
};

} // namespace

VELKAR_COM_SERVER(kClasses)
