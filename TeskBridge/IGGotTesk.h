#pragma once
// TeskBridge's class GGotTesk ("TeskBridge.GGotTesk.1") and its dual interface
// IGGotTesk: the export program creates one on a Domino back end and reads TeskMgr once
// for the data-object layer's manager, which the bridge gets from the core-service
// manager KxQmMgr after proving with an on-box cookie that it runs on this machine.

#include "platform/ole/Unknown.h"

inline constexpr CLSID CLSID_GGotTesk{0xF457E403, 0x59BB, 0x475A, {0x87, 0xC4, 0x5D, 0xE1, 0x68, 0xDA, 0x8B, 0x82}};
inline constexpr IID IID_IGGotTesk{0x99893978, 0x3A65, 0x4785, {0xA0, 0xBE, 0xC9, 0x27, 0x1A, 0xBA, 0xB3, 0xFE}};
inline constexpr GUID LIBID_TESKBRIDGELib{0xB4E70513, 0x7ED1, 0x400D, {0xA1, 0x54, 0x77, 0x1B, 0x28, 0xA0, 0x69, 0x87}};

inline constexpr const char* kGGotTeskProgId = "TeskBridge.GGotTesk.1";

constexpr DISPID DISPID_GGotTeskGet = 1;
constexpr DISPID DISPID_GGotTeskTeskMgr = 2;

class IGGotTesk : public IDispatch
{
public:
    // The manager as IDispatch into *ppdisp (the caller owns the reference). When no
    // manager can be found: the lookup's failure, and *ppdisp null. E_POINTER for a null
    // ppdisp. Each call makes its own lookup.
    virtual HRESULT Get(IDispatch** ppdisp) = 0; // 7
    // Get, through the object's own vtable.
    virtual HRESULT get_TeskMgr(IDispatch** pVal) = 0; // 8

protected:
    ~IGGotTesk() = default;
};
