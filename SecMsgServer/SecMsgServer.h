#pragma once
// SecMsgServer as its callers see it: the class MigrateSecureMsg, its dual interface
// IMigrateSecureMsg and the identities under which the server library registers them
// (in place of its type library). The export program creates one object per subscriber
// by class id and calls DecryptFile by name through IDispatch.

#include "platform/com/Stream.h"
#include "platform/ole/Bstr.h"
#include "platform/ole/Unknown.h"

inline constexpr CLSID CLSID_MigrateSecureMsg{
    0x29BCD20D, 0x2070, 0x4CEB, {0x90, 0xD4, 0x98, 0x39, 0xA6, 0x66, 0xB5, 0xDE}};
inline constexpr IID IID_IMigrateSecureMsg{
    0xAC94D9CE, 0x7ED7, 0x45A5, {0xBA, 0x3D, 0x9D, 0x41, 0x64, 0x62, 0x0C, 0xFE}};
inline constexpr GUID LIBID_SecMsgServerLib{
    0xF84698B1, 0x067B, 0x49D8, {0x94, 0xF7, 0x1D, 0x7D, 0x98, 0x9F, 0xBC, 0x8D}};
inline constexpr GUID APPID_SecMsgServer{0x99021D11, 0x151C, 0x4438, {0x87, 0x23, 0x7B, 0x62, 0x0C, 0xCA, 0x54, 0x15}};

inline constexpr const char* kMigrateSecureMsgProgId = "MigrateSecureMsg.MigrateSecureMsg.1";
inline constexpr const char* kMigrateSecureMsgVersionIndependentProgId = "MigrateSecureMsg.MigrateSecureMsg";

constexpr DISPID DISPID_DecryptStream = 1;
constexpr DISPID DISPID_DecryptFile = 2;

class IMigrateSecureMsg : public IDispatch
{
public:
    // When pStreamIn holds encrypted audio: a new memory stream with the plain audio in
    // *ppStreamOut (one reference for the caller). Plain audio: S_OK, *ppStreamOut
    // untouched. Otherwise the failure of the step that failed (see DecryptFile).
    virtual HRESULT DecryptStream(IStream* pStreamIn, IStream** ppStreamOut) = 0;
    // When the file bstrInFilename holds encrypted audio: the plain audio as a new file
    // bstrOutFilename (an existing one is replaced), S_OK. Plain audio: S_OK and no output
    // file. On failure no output file is made or changed; the HRESULT says why: the
    // open's failure for an input that cannot be opened, the session-key service's
    // mapped RPC status (0x800706BA when it does not run), E_INVALIDARG for key headers
    // that cannot be read, an AUDIOSEAL_E_... code for damaged audio, E_UNEXPECTED when
    // the audio library cannot start.
    virtual HRESULT DecryptFile(BSTR bstrInFilename, BSTR bstrOutFilename) = 0;

protected:
    ~IMigrateSecureMsg() = default;
};
