#pragma once
// The server's audio-encryption library AudioSeal: tells encrypted (secure) WAV audio
// from plain audio, hands out the key headers of encrypted audio, and turns encrypted
// audio into plain audio with the clear session key (and plain into encrypted, for the
// server's side and the tools that make secure messages). Audio is read and written
// through an I/O procedure and its stream context (OlvaneKxWav.h); SecMsgServer is the
// one caller that decrypts.
//
// Encrypted WAV file: a RIFF/WAVE file whose chunks are, in this order,
//   "fmt "  the plain audio's format chunk, unchanged
//   "kxsh"  the key headers: an opaque block (at most kAudioSealMaxKeyHeaders bytes) that
//           the session-key service turns into the clear session key
//   "kxsa"  the sealed audio: version (4 bytes, little-endian, 1), nonce (12 bytes),
//           the samples of the plain "data" chunk encrypted with AES-256-GCM under the
//           32-byte session key, then the 16-byte authentication tag. The additional
//           authenticated data are the "fmt " payload, the key headers and the version,
//           so a changed format, header or sample is detected.
// Audio counts as encrypted when a "kxsh" chunk comes before any "data" chunk; anything
// else (a plain WAV, a file that is no WAV at all) counts as plain. Decrypting gives a
// plain WAV of the "fmt " chunk and a "data" chunk; the plain audio reaches the output
// while it is decrypted, so a caller must discard the output when the result is negative
// (the tag is checked at the end).
//
// Results: zero or more on success; a negative HRESULT on failure (AUDIOSEAL_E_...).

#include "platform/olvane/OlvaneKxWav.h"

struct AudioSealCrypto;
struct AudioSealLibrary;
using HCRYPTO = AudioSealCrypto*;
using HAUDIOSEAL = AudioSealLibrary*;

constexpr LONG AUDIOSEAL_E_FORMAT = static_cast<LONG>(0x8004A001);         // not the layout above
constexpr LONG AUDIOSEAL_E_TRUNCATED = static_cast<LONG>(0x8004A002);      // the audio ends inside a chunk
constexpr LONG AUDIOSEAL_E_AUTHENTICATION = static_cast<LONG>(0x8004A003); // changed audio or the wrong key
constexpr LONG AUDIOSEAL_E_KEYSIZE = static_cast<LONG>(0x8004A004);        // a session key that is not 32 bytes
constexpr LONG AUDIOSEAL_E_IO = static_cast<LONG>(0x8004A005);             // the I/O procedure failed
constexpr LONG AUDIOSEAL_E_NOTENCRYPTED = static_cast<LONG>(0x8004A006);
constexpr LONG AUDIOSEAL_E_INVALIDARG = static_cast<LONG>(0x80070057);

constexpr DWORD kAudioSealMaxKeyHeaders = 4096;
constexpr DWORD kAudioSealSessionKeySize = 32;

// Where tests switch the library's failures on: DWORD values "CryptoInitFails" and
// "AudioSealInitFails" (non-zero: the call gives a null handle).
inline constexpr const char* kAudioSealSwitchesKey = "Software\\Tavrel\\AudioSeal\\Switches";

// The crypto provider: version 0x100 (anything else gives null), the other arguments
// unused. Null when the cipher is not available. Released with CryptoRelease.
HCRYPTO CryptoInit(DWORD dwVersion, void* hModule, void* pReserved1, void* pReserved2, DWORD dwReserved1,
                   DWORD dwReserved2, DWORD dwReserved3, DWORD dwReserved4, DWORD dwFlags);
void CryptoRelease(HCRYPTO hCrypto);

// The library over a crypto provider (which must outlive it): version 0x101, a non-null
// provider, any mode; null otherwise. Released with AudioSealRelease.
HAUDIOSEAL AudioSealInit(DWORD dwVersion, void* hModule, HCRYPTO hCrypto, DWORD dwMode);
void AudioSealRelease(HAUDIOSEAL hAudioSeal);

// Every call below reads or writes through proc and its context; a file name must be
// null (AUDIOSEAL_E_INVALIDARG otherwise). Each starts reading at the stream's start.

// 1 when the audio is encrypted, 0 when it is plain (or unreadable).
LONG AudioSealFileIsEncrypted(const WCHAR* pszFile, KXWAVIOPROC proc, void* pContext);

// The key headers of encrypted audio in *ppHeaders (allocated here, freed with
// AudioSealFree) and their size. On failure *ppHeaders stays null and *pcbHeaders 0.
LONG AudioSealGetKeyHeaders(const WCHAR* pszFile, KXWAVIOPROC proc, void* pContext, BYTE** ppHeaders,
                            DWORD* pcbHeaders);

// Decrypts encrypted audio with the clear session key into the output as a plain WAV.
LONG AudioSealDecryptWithSessionKey(HAUDIOSEAL hAudioSeal, const BYTE* pKey, DWORD cbKey, const WCHAR* pszIn,
                                    KXWAVIOPROC inProc, void* pInContext, const WCHAR* pszOut, KXWAVIOPROC outProc,
                                    void* pOutContext);

// Encrypts a plain WAV (its "fmt " and "data" chunks; others are left out) with the
// session key, writing the key headers given into the output. Encrypted input is
// AUDIOSEAL_E_FORMAT.
LONG AudioSealEncryptWithSessionKey(HAUDIOSEAL hAudioSeal, const BYTE* pKey, DWORD cbKey, const BYTE* pHeaders,
                                    DWORD cbHeaders, const WCHAR* pszIn, KXWAVIOPROC inProc, void* pInContext,
                                    const WCHAR* pszOut, KXWAVIOPROC outProc, void* pOutContext);

// Frees a block the library allocated; null is ignored.
void AudioSealFree(void* pBlock);

namespace olvane {

// How often CryptoInit and AudioSealInit have given a handle in this process.
struct AudioSealInitCounts
{
    int cryptoInit = 0;
    int audioSealInit = 0;
};
AudioSealInitCounts audioSealInitCounts();

} // namespace olvane
