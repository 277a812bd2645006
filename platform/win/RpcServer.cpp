/*
 * Serves calls over a Unix stream socket, one call per connection. listen checks the private
 * folder, claims the socket path and leaves the descriptor and path in the object for serveOne and
 * the destructor. serveOne accepts a connection, checks the request frame, runs the dispatch
 * function and has the reply written before it closes the connection. Without a successful listen
 * the descriptor stays -1, which poll ignores, so serveOne returns false.
 */
#include "platform/win/RpcServer.h"

#include "platform/win/MachineFolder.h"
#include "platform/win/RpcFrame.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A client gets this long to send its whole request, so that one stuck client cannot
// hold the server.
constexpr auto kRequestTime = std::chrono::seconds(10);

// A socket file outlives the server that bound it, so only a connect that succeeds proves that a
// server is still there.
bool someoneListens(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

// hangUp wins over rawFrame, and rawFrame over the status. A normal frame is magic, status and
// body length, 4 bytes each, then the body: 5 body bytes make 17, a fault makes 12.
void answer(int fd, const RpcAnswer& reply, const rpcframe::Deadline& deadline)
{
    using namespace rpcframe;
    if (reply.hangUp)
        return;
    if (reply.rawFrame) {
        writeAll(fd, reply.rawFrame->data(), reply.rawFrame->size(), deadline);
        return;
    }
    std::vector<BYTE> frame(kReplyMagic, kReplyMagic + 4);
    const bool fault = reply.status != RPC_S_OK;
    putLe32(&frame, static_cast<uint32_t>(reply.status));
    putLe32(&frame, fault ? 0 : static_cast<uint32_t>(reply.body.size()));
    if (!fault)
        frame.insert(frame.end(), reply.body.begin(), reply.body.end());
    writeAll(fd, frame.data(), frame.size(), deadline);
}

} // namespace

RpcServerEndpoint::~RpcServerEndpoint()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

bool RpcServerEndpoint::listen(const std::string& endpoint, std::string* error)
{
    const std::string folder = machinePath("rpc");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + folder;
        return false;
    }
    struct stat st
    {
    };
    // mkdir also passes over a folder that already existed, so its type, owner and mode are
    // checked here; lstat keeps a symbolic link from passing as the folder.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        *error = folder + " is not a folder of this account with mode 0700";
        return false;
    }
    m_path = rpcEndpointPath(endpoint);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_path.size() >= sizeof address.sun_path) {
        *error = "the socket path is too long: " + m_path;
        return false;
    }
    std::memcpy(address.sun_path, m_path.c_str(), m_path.size() + 1);
    if (::lstat(m_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || someoneListens(address)) {
            *error = "another server listens on " + m_path;
            return false;
        }
        ::unlink(m_path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mask belongs to the whole process, so it is narrowed just around bind, which creates the
    // socket file.
    const mode_t oldMask = ::umask(077);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound || ::chmod(m_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        *error = "cannot listen on " + m_path;
        if (fd >= 0)
            ::close(fd);
        // Only a file this call has bound is removed, not one that made bind fail.
        if (bound)
            ::unlink(m_path.c_str());
        return false;
    }
    m_fd = fd;
    return true;
}

bool RpcServerEndpoint::serveOne(const RPC_INTERFACE_ID& interfaceId, const RpcDispatch& dispatch, int timeoutMs)
{
    using namespace rpcframe;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    const Deadline deadline = std::chrono::steady_clock::now() + kRequestTime;
    ucred peer{};
    socklen_t length = sizeof peer;
    BYTE header[kRequestHeaderSize];
    // The length is checked before it sizes the buffer below.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
        readAll(fd, header, sizeof header, deadline) == IoResult::Done && std::memcmp(header, kRequestMagic, 4) == 0 &&
        getLe32(header + 28) <= kRpcMaxBody) {
        std::vector<BYTE> request(getLe32(header + 28));
        if (readAll(fd, request.data(), request.size(), deadline) == IoResult::Done) {
            RpcAnswer reply;
            if (!(getGuid(header + 4) == interfaceId.Uuid) || getLe16(header + 20) != interfaceId.VersMajor)
                reply.status = RPC_S_UNKNOWN_IF;
            else
                reply = dispatch(RpcCaller{peer.uid, peer.pid}, getLe32(header + 24), request);
            // The reply gets a fresh time limit, because reading and dispatch may have used up the
            // first.
            answer(fd, reply, std::chrono::steady_clock::now() + kRequestTime);
        }
    }
    ::close(fd);
    return true;
}

} // namespace platform
