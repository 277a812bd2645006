#pragma once
// The session-key service's RPC interface as both sides marshal it: its identity, the
// endpoint, the procedure numbers and the bodies of the two procedures the client
// calls. Numbers are 32-bit little-endian. A [unique] counted array travels as its count,
// a presence word (0 or 1) and, when present, exactly count bytes:
//
//   Bind                request  config array
//                       reply    status, config array
//   DecryptSessionKeys  request  header count, header bytes, key array, config array
//                       reply    status, key array, config array
//
// Decoding checks every array against its count and the body's end, so that neither
// side reads past what was sent.

#include "platform/rpc/Rpc.h"

#include <vector>

namespace olvane {

inline constexpr RPC_INTERFACE_ID kZoSessionKeyInterface{
    {0x6B3C7B26, 0x433B, 0x4E96, {0x82, 0xEC, 0xA4, 0x2E, 0x3A, 0xEE, 0xE6, 0x69}}, 1, 0};
inline constexpr const char16_t* kZoSessionKeyEndpoint = u"ZoSessionKeySvr";

constexpr ULONG kZoSessionKeyBind = 0;
constexpr ULONG kZoSessionKeyDecryptSessionKeys = 3;

// The settings block of both procedures.
constexpr DWORD kSessionKeySettingsSize = 16;

// An [in, out, unique, size_is(count)] byte array.
struct CountedArray
{
    DWORD count = 0;
    bool present = false;
    std::vector<BYTE> bytes; // count bytes when present, empty otherwise
};

struct BindMessage
{
    error_status_t status = 0; // reply only
    CountedArray config;
};

struct DecryptMessage
{
    error_status_t status = 0; // reply only
    std::vector<BYTE> headers; // request only
    CountedArray key;
    CountedArray config;
};

std::vector<BYTE> encodeBindRequest(const BindMessage& message);
std::vector<BYTE> encodeBindReply(const BindMessage& message);
std::vector<BYTE> encodeDecryptRequest(const DecryptMessage& message);
std::vector<BYTE> encodeDecryptReply(const DecryptMessage& message);

// False when the body is not the message (a count that the bytes do not match, a
// presence word other than 0 or 1, or bytes left over).
bool decodeBindRequest(const std::vector<BYTE>& body, BindMessage* message);
bool decodeBindReply(const std::vector<BYTE>& body, BindMessage* message);
bool decodeDecryptRequest(const std::vector<BYTE>& body, DecryptMessage* message);
bool decodeDecryptReply(const std::vector<BYTE>& body, DecryptMessage* message);

} // namespace olvane
