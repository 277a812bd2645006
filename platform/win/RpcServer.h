#pragma once
// The server half of the RPC runtime (Rpc.h): a listening "ncalrpc" endpoint in the
// machine folder that answers one call per connection through a dispatch function. The
// session-key service stand-in serves its interface with it.

#include "platform/win/Rpc.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Who called, from the connected socket.
struct RpcCaller
{
    uint32_t uid = 0;
    int32_t pid = 0;
};

// A dispatch function's answer: a fault status (the call's status, no body) or RPC_S_OK
// with the marshalled body. A server standing in for a faulty peer may instead send raw
// bytes in place of the reply frame, or hang up without answering.
struct RpcAnswer
{
    RPC_STATUS status = RPC_S_OK;
    std::vector<BYTE> body;
    std::optional<std::vector<BYTE>> rawFrame;
    bool hangUp = false;
};

using RpcDispatch = std::function<RpcAnswer(const RpcCaller& caller, ULONG procNum, const std::vector<BYTE>& request)>;

class RpcServerEndpoint
{
public:
    RpcServerEndpoint() = default;
    // Closes the socket and removes its file.
    ~RpcServerEndpoint();
    RpcServerEndpoint(const RpcServerEndpoint&) = delete;
    RpcServerEndpoint& operator=(const RpcServerEndpoint&) = delete;

    // Makes the folder "rpc" of the machine folder (mode 0700) and listens on the
    // endpoint's socket (mode 0600). A socket file that nobody listens on is replaced.
    // False, with the reason in *error, when another server listens there or the socket
    // cannot be made.
    bool listen(const std::string& endpoint, std::string* error);

    // Waits up to timeoutMs for one connection and answers its call: a call for another
    // interface or major version gets RPC_S_UNKNOWN_IF, a request that is not one is
    // dropped. False when no connection came.
    bool serveOne(const RPC_INTERFACE_ID& interfaceId, const RpcDispatch& dispatch, int timeoutMs);

private:
    int m_fd = -1;
    std::string m_path;
};

} // namespace platform
