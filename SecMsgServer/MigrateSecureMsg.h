#pragma once
// CMigrateSecureMsg, the one class of SecMsgServer: decrypts the audio of a secure voice
// message. The first encrypted input binds the object to the session-key service and
// makes its two audio-library handles; later inputs reuse them. One lock per object
// guards the binding check, the whole key exchange (with its retry and any rebinding) and
// the making of the handles; the decryption itself runs outside it. Nothing is logged:
// every outcome is the method's HRESULT.

#include "Common/Src/KxLock.h"
#include "SecMsgServer/SecMsgServer.h"
#include "platform/com/ComDispatchObject.h"
#include "platform/olvane/AudioSeal.h"
#include "platform/rpc/Rpc.h"

class CMigrateSecureMsg : public platform::ComDispatchObject<CMigrateSecureMsg, IMigrateSecureMsg>
{
    friend class platform::ComDispatchObject<CMigrateSecureMsg, IMigrateSecureMsg>;

public:
    CMigrateSecureMsg() = default;
    // Frees the binding and releases the two library handles.
    ~CMigrateSecureMsg() override;

    HRESULT DecryptStream(IStream* pStreamIn, IStream** ppStreamOut) override;
    HRESULT DecryptFile(BSTR bstrInFilename, BSTR bstrOutFilename) override;

protected:
    void* answers(REFIID riid) override { return answersDual(riid, IID_IMigrateSecureMsg); }

private:
    HRESULT EnsureSessionKeyBinding();
    HRESULT EnsureCrypto(HAUDIOSEAL* phAudioSeal);
    HRESULT InitCryptoLibrary();
    // The clear session key of the input's key headers (both blocks are freed by the
    // caller).
    HRESULT ExchangeSessionKey(const BYTE* pHeaders, DWORD cbHeaders, BYTE** ppKey, DWORD* pcbKey);

    HRESULT invokeDecryptStream(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo);
    HRESULT invokeDecryptFile(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo);

    static constexpr platform::DispatchMember<CMigrateSecureMsg> kMembers[] = {
        {u"DecryptStream", DISPID_DecryptStream, DISPATCH_METHOD, 2, &CMigrateSecureMsg::invokeDecryptStream},
        {u"DecryptFile", DISPID_DecryptFile, DISPATCH_METHOD, 2, &CMigrateSecureMsg::invokeDecryptFile},
    };

    CKxCritSect m_lock;
    RPC_BINDING_HANDLE m_hBinding = nullptr;
    HCRYPTO m_hCrypto = nullptr;
    HAUDIOSEAL m_hAudioSeal = nullptr;
};
