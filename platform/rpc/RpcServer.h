#pragma once
// The server half of the RPC runtime (Rpc.h): a listening "ncalrpc" endpoint in the
// machine folder that answers one call per connection through a dispatch function, each
// connection on a thread of its own, so that a caller that is slow to send, or sends
// nothing, holds up no other. The session-key service stand-in serves its interface
// with it.

#include "platform/rpc/Rpc.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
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
    // Closes the socket and removes its file; the connections still open are shut down
    // and their calls waited for.
    ~RpcServerEndpoint();
    RpcServerEndpoint(const RpcServerEndpoint&) = delete;
    RpcServerEndpoint& operator=(const RpcServerEndpoint&) = delete;

    // Makes the folder "rpc" of the machine folder (mode 0700) and listens on the
    // endpoint's socket (mode 0600). A socket file that nobody listens on is replaced.
    // False, with the reason in *error, when another server listens there or the socket
    // cannot be made.
    bool listen(const std::string& endpoint, std::string* error);

    // Waits up to timeoutMs for one connection and starts answering its call on a thread
    // of its own: a call for another interface or major version gets RPC_S_UNKNOWN_IF, a
    // request that is not one, or not whole within 10 seconds, is dropped. At most
    // kMaxCalls connections are served at once; beyond that a new one waits in the listen
    // queue until a call ends. False when no connection was taken. The dispatch function
    // is copied to the call's thread and may run on several threads at once; whatever it
    // refers to must outlive the endpoint.
    bool serveOne(const RPC_INTERFACE_ID& interfaceId, const RpcDispatch& dispatch, int timeoutMs);

    static constexpr size_t kMaxCalls = 16;

private:
    void serveConnection(int fd, const RPC_INTERFACE_ID& interfaceId, const RpcDispatch& dispatch);

    int m_fd = -1;
    std::string m_path;
    // The connections being served, by descriptor; a call's thread removes its own.
    std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::set<int> m_open;
};

} // namespace platform
