#pragma once
// The two COM interfaces that OLE Automation values can hold: IUnknown and IDispatch,
// as C++ abstract classes in vtable order, with the GUID type that names interfaces.
// VARIANTs and safe arrays add and release references through these; the COM runtime
// builds its class factories and servers on them.

#include "platform/kernel/WinTypes.h"

struct GUID
{
    DWORD Data1 = 0;
    WORD Data2 = 0;
    WORD Data3 = 0;
    BYTE Data4[8] = {};

    bool operator==(const GUID& other) const = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

using DISPID = LONG;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_UNKNOWN = -1;

class IUnknown
{
public:
    // *ppvObject receives the interface with a reference added, or null and
    // E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    // The new reference count.
    virtual ULONG AddRef() = 0;
    // The new reference count; the object is gone when it reaches 0.
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct VARIANT;
struct EXCEPINFO;
class ITypeInfo;

// The arguments of IDispatch::Invoke, in reverse order as COM passes them.
struct DISPPARAMS
{
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

class IDispatch : public IUnknown
{
public:
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, OLECHAR** rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};

inline constexpr IID IID_NULL{};
inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
