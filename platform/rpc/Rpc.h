#pragma once
// The RPC runtime as the servers' clients call it: string bindings, binding handles, the
// protocol sequences of the machine, the listening test, and calls of an interface's
// procedures with their arguments already marshalled into bytes (rpcCall).
//
// The one transport is "ncalrpc": the endpoint names a Unix-domain socket in the folder
// "rpc" of the machine folder, which its server makes with mode 0700 (the socket 0600), so
// a call never leaves the machine and reaches only a server of the same account (or
// root), which the client checks on the connected socket. The protocol sequences the
// machine offers are the known ones ("ncalrpc", then "ncacn_ip_tcp") that have a value
// of their name under HKEY_LOCAL_MACHINE kRpcClientProtocolsKey; without that key,
// "ncalrpc" alone. A binding for any sequence but "ncalrpc" is refused with
// RPC_S_PROTSEQ_NOT_SUPPORTED: there is no network transport, so nothing is ever sent
// over a network unauthenticated.
//
// Wire form of one call (one connection per call, all numbers little-endian):
//   request  "VRQ1", interface UUID (16 bytes as GUID fields), major and minor version
//            (2 bytes each), procedure number (4), body length (4), body
//   reply    "VRP1", call status (4: 0, or the runtime's or the server's fault status),
//            body length (4), body
// Bodies are at most kRpcMaxBody bytes.

#include "platform/ole/Unknown.h"

#include <string>
#include <vector>

using RPC_STATUS = LONG;
using RPC_WSTR = WCHAR*;
struct RpcBinding;
using RPC_BINDING_HANDLE = RpcBinding*;
using error_status_t = ULONG;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_ACCESS_DENIED = 5;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_INVALID_STRING_BINDING = 1700;
constexpr RPC_STATUS RPC_S_INVALID_BINDING = 1702;
constexpr RPC_STATUS RPC_S_PROTSEQ_NOT_SUPPORTED = 1703;
constexpr RPC_STATUS RPC_S_INVALID_RPC_PROTSEQ = 1704;
constexpr RPC_STATUS RPC_S_INVALID_ENDPOINT_FORMAT = 1706;
constexpr RPC_STATUS RPC_S_NOT_LISTENING = 1715;
constexpr RPC_STATUS RPC_S_UNKNOWN_IF = 1717;
constexpr RPC_STATUS RPC_S_NO_PROTSEQS = 1719;
constexpr RPC_STATUS RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr RPC_STATUS RPC_S_CALL_FAILED = 1726;
constexpr RPC_STATUS RPC_S_CALL_FAILED_DNE = 1727;
constexpr RPC_STATUS RPC_S_PROTOCOL_ERROR = 1728;
constexpr RPC_STATUS RPC_S_PROCNUM_OUT_OF_RANGE = 1745;
constexpr RPC_STATUS RPC_X_BAD_STUB_DATA = 1783;
constexpr RPC_STATUS RPC_S_CALL_CANCELLED = 1818;

// RpcBindingSetOption: the longest a call waits for its reply, in milliseconds (0: no
// limit, the default).
constexpr ULONG RPC_C_OPT_CALL_TIMEOUT = 12;

// Where the machine lists its client protocol sequences.
inline constexpr const char* kRpcClientProtocolsKey = "SOFTWARE\\Microsoft\\Rpc\\ClientProtocols";

constexpr size_t kRpcMaxBody = 1 << 20;

// An interface: its UUID and version.
struct RPC_INTERFACE_ID
{
    GUID Uuid;
    USHORT VersMajor = 1;
    USHORT VersMinor = 0;
};

struct RPC_PROTSEQ_VECTORW
{
    UINT Count = 0;
    RPC_WSTR Protseq[1];
};

// The protocol sequences the machine offers (see above). RPC_S_NO_PROTSEQS when the key
// lists none of the known ones; the vector is freed with RpcProtseqVectorFreeW.
RPC_STATUS RpcNetworkInqProtseqsW(RPC_PROTSEQ_VECTORW** ProtseqVector);
RPC_STATUS RpcProtseqVectorFreeW(RPC_PROTSEQ_VECTORW** ProtseqVector);

// "uuid@protseq:address[endpoint,options]", the parts that are null or empty left out;
// freed with RpcStringFreeW. RPC_S_INVALID_RPC_PROTSEQ without a protocol sequence.
RPC_STATUS RpcStringBindingComposeW(RPC_WSTR ObjUuid, RPC_WSTR ProtSeq, RPC_WSTR NetworkAddr, RPC_WSTR Endpoint,
                                    RPC_WSTR Options, RPC_WSTR* StringBinding);
// The parts of a string binding (each out pointer may be null; a missing part is an
// empty text); each part is freed with RpcStringFreeW. RPC_S_INVALID_STRING_BINDING when
// the text does not parse.
RPC_STATUS RpcStringBindingParseW(RPC_WSTR StringBinding, RPC_WSTR* ObjUuid, RPC_WSTR* Protseq, RPC_WSTR* NetworkAddr,
                                  RPC_WSTR* Endpoint, RPC_WSTR* NetworkOptions);
RPC_STATUS RpcStringFreeW(RPC_WSTR* String);

// A binding from its string form; no connection is made yet. RPC_S_PROTSEQ_NOT_SUPPORTED
// for a sequence other than "ncalrpc", RPC_S_INVALID_ENDPOINT_FORMAT for an endpoint that
// is empty or not a plain name (letters, digits, "_", "-", ".").
RPC_STATUS RpcBindingFromStringBindingW(RPC_WSTR StringBinding, RPC_BINDING_HANDLE* Binding);
RPC_STATUS RpcBindingToStringBindingW(RPC_BINDING_HANDLE Binding, RPC_WSTR* StringBinding);
// Frees the binding and sets the variable to null; RPC_S_INVALID_BINDING for a null one.
RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* Binding);
// RPC_C_OPT_CALL_TIMEOUT only; RPC_S_INVALID_ARG for any other option.
RPC_STATUS RpcBindingSetOption(RPC_BINDING_HANDLE Binding, ULONG Option, uintptr_t OptionValue);

// RPC_S_OK when a server accepts connections on the binding's endpoint,
// RPC_S_NOT_LISTENING otherwise, RPC_S_INVALID_BINDING for a null binding.
RPC_STATUS RpcMgmtIsServerListening(RPC_BINDING_HANDLE Binding);

namespace platform {

// Calls procedure procNum of the interface with the marshalled request and fills reply
// with the marshalled answer. Returns RPC_S_OK or a status: RPC_S_INVALID_BINDING (null
// binding), RPC_S_SERVER_UNAVAILABLE (nobody listens), RPC_S_ACCESS_DENIED (the socket or
// its server belongs to another account), RPC_S_CALL_FAILED_DNE (the request could not be
// sent), RPC_S_CALL_FAILED (the connection ended before the reply), RPC_S_CALL_CANCELLED
// (the call time-out passed), RPC_S_PROTOCOL_ERROR (a reply that is not one), or the
// fault status the server answered (RPC_S_UNKNOWN_IF, RPC_S_PROCNUM_OUT_OF_RANGE, ...).
RPC_STATUS rpcCall(RPC_BINDING_HANDLE binding, const RPC_INTERFACE_ID& interfaceId, ULONG procNum,
                   const std::vector<BYTE>& request, std::vector<BYTE>* reply);

// The socket path of an ncalrpc endpoint in the current machine folder.
std::string rpcEndpointPath(const std::string& endpoint);

} // namespace platform
