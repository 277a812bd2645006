#pragma once
// StreamAid's class KxStreamAider ("StreamAid.KxStreamAider.1") and its dual interface
// IKxStreamAider: copies between a file and a stream property of a data-object layer
// object in blocks of 1,000 bytes. The export program creates one per exported
// subscriber by its class id and copies each attachment's audio into a WAV file.

#include "platform/olvane/KxTesk.h"

inline constexpr CLSID CLSID_KxStreamAider{
    0x67288A50, 0x576D, 0x11D4, {0x85, 0xFD, 0x00, 0xC0, 0x4F, 0x5B, 0x07, 0x2C}};
inline constexpr IID IID_IKxStreamAider{0x67288A4F, 0x576D, 0x11D4, {0x85, 0xFD, 0x00, 0xC0, 0x4F, 0x5B, 0x07, 0x2C}};
inline constexpr GUID LIBID_STREAMAIDLib{0x67288A41, 0x576D, 0x11D4, {0x85, 0xFD, 0x00, 0xC0, 0x4F, 0x5B, 0x07, 0x2C}};

inline constexpr const char* kKxStreamAiderProgId = "StreamAid.KxStreamAider.1";

constexpr DISPID DISPID_FileToStreamProperty = 0x60020000;
constexpr DISPID DISPID_StreamPropertyToFile = 0x60020001;

// The size of one copied block.
constexpr ULONG kKxStreamAidBlock = 1000;

class IKxStreamAider : public IDispatch
{
public:
    // Copies the whole file into a new stream of the property and commits it. S_OK (the
    // last Write's result, or GetStream's for an empty file) once the property keeps the
    // data. E_INVALIDARG for a null file name or property manager (the name is tested
    // first); E_FAIL when the file cannot be opened; GetStream's failure; E_UNEXPECTED
    // when no object comes back or a write is short; E_NOINTERFACE when the object is no
    // stream; HRESULT_FROM_WIN32(ERROR_READ_FAULT) when the file cannot be read; a failed
    // Write or Commit with its own code. After a failure nothing is committed.
    virtual HRESULT FileToStreamProperty(BSTR bstrFilename, IKxTeskPropertyManager* pPropertyManager,
                                         KxPropId PropIdDest) = 0; // 7
    // Copies the whole property into the file (replacing it), reading until a block comes
    // back shorter than 1,000 bytes; returns the last Read's success code (S_OK or S_FALSE).
    // Failures as above, and a failed Read with its own code. After any failure no file is
    // left under the name: the data goes to a temporary file beside it that takes the name
    // only when the copy is whole.
    virtual HRESULT StreamPropertyToFile(IKxTeskPropertyManager* pPropertyManager, KxPropId PropIdDest,
                                         BSTR bstrFilename) = 0; // 8

protected:
    ~IKxStreamAider() = default;
};
