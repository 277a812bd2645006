#pragma once
// The class of the test server library (ComTestServer.so) that the COM runtime's tests
// register, create and call: a calculator with a dual interface.

#include "platform/ole/Unknown.h"

inline constexpr CLSID CLSID_TestCalculator{
    0x5B0C11E2, 0x7A41, 0x4E0B, {0x9C, 0x3D, 0x21, 0x6F, 0x0A, 0x44, 0x12, 0x01}};
inline constexpr IID IID_ITestCalculator{0x5B0C11E2, 0x7A41, 0x4E0B, {0x9C, 0x3D, 0x21, 0x6F, 0x0A, 0x44, 0x12, 0x02}};
inline constexpr GUID LIBID_TestCalculatorLib{
    0x5B0C11E2, 0x7A41, 0x4E0B, {0x9C, 0x3D, 0x21, 0x6F, 0x0A, 0x44, 0x12, 0x03}};

constexpr DISPID DISPID_TestAdd = 1;
constexpr DISPID DISPID_TestFail = 2;
constexpr DISPID DISPID_TestTotal = 3;

class ITestCalculator : public IDispatch
{
public:
    // *sum = a + b, and the running total grows by it.
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;

protected:
    ~ITestCalculator() = default;
};
