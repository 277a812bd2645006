/*
 * Listens on a Unix-domain socket and answers one framed call per connection. After listen
 * succeeds, the owner calls serveOne repeatedly; an accepted connection goes to a detached thread,
 * which reads the request, runs the dispatch function and writes the reply. The mutex-guarded set
 * of open descriptors ties those threads to the endpoint: it bounds the calls served at once and
 * lets the destructor wait for the last one.
 */
#include "platform/rpc/RpcServer.h"

#include "platform/files/MachineFolder.h"
#include "platform/fs/Env.h"
#include "platform/rpc/RpcFrame.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// A client gets this long to send its whole request, and to take its answer, so that a
// stuck client does not keep its connection for ever.
constexpr auto kRequestTime = std::chrono::seconds(10);

bool someoneListens(const sockaddr_un& address)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file outlives the process that bound it, but connect is refused when nobody listens
    // behind it. The probe sends nothing, so a live endpoint reads an end of stream instead of a
    // header.
    const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listens;
}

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
    // A fault announces length 0 even if body was filled, since no body follows: a 3-byte body
    // makes a frame of 12 + 3 bytes, a fault just 12.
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
        platform::fs::env().removeFile(m_path);
    }
    // A call waiting for its client's bytes ends at once; one in its dispatch function
    // finds its connection closed when it answers.
    std::unique_lock lock(m_mutex);
    // Shutdown wakes a thread blocked on the socket, yet the descriptor number stays taken until
    // that thread closes it.
    for (const int fd : m_open)
        ::shutdown(fd, SHUT_RDWR);
    // The threads are detached and use this object, so this wait stands in for a join.
    m_callEnded.wait(lock, [this] { return m_open.empty(); });
}

bool RpcServerEndpoint::listen(const std::string& endpoint, std::string* error)
{
    const std::string folder = machinePath("rpc");
    if (platform::fs::env().makeFolder(folder, 0700) != 0 && errno != EEXIST) {
        *error = "cannot make " + folder;
        return false;
    }
    struct stat st
    {
    };
    // The folder may have existed already, hence the check; lstat also refuses a symbolic link.
    // Mode 0750 fails because 0750 & 077 is 050.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        *error = folder + " is not a folder of this account with mode 0700";
        return false;
    }
    m_path = rpcEndpointPath(endpoint);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps room for the terminating NUL that the copy below includes.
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
        platform::fs::env().removeFile(m_path);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With this mask bind creates the file without group or other access, leaving no gap before
    // the chmod. The mask is process-wide, so it is put back at once.
    const mode_t oldMask = ::umask(077);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(oldMask);
    if (!bound || ::chmod(m_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        *error = "cannot listen on " + m_path;
        if (fd >= 0)
            ::close(fd);
        if (bound)
            platform::fs::env().removeFile(m_path);
        return false;
    }
    m_fd = fd;
    return true;
}

bool RpcServerEndpoint::serveOne(const RPC_INTERFACE_ID& interfaceId, const RpcDispatch& dispatch, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock lock(m_mutex);
        if (!m_callEnded.wait_until(lock, until, [this] { return m_open.size() < kMaxCalls; }))
            return false;
    }
    // Waiting for a free slot uses up the same time-out: of 20 ms, 15 spent there leave 5 for
    // poll. The clamp to 0 matters because a negative value makes poll wait without limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0)
        return false;
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    std::lock_guard lock(m_mutex);
    // The lock is held until the thread has started, so its erase cannot come before this insert.
    m_open.insert(fd);
    try {
        std::thread([this, fd, interfaceId, dispatch] { serveConnection(fd, interfaceId, dispatch); }).detach();
    } catch (const std::system_error&) {
        // No thread for it: the caller finds its connection closed.
        m_open.erase(fd);
        ::close(fd);
    }
    return true;
}

void RpcServerEndpoint::serveConnection(int fd, const RPC_INTERFACE_ID& interfaceId, const RpcDispatch& dispatch)
{
    using namespace rpcframe;
    const Deadline deadline = std::chrono::steady_clock::now() + kRequestTime;
    ucred peer{};
    socklen_t length = sizeof peer;
    BYTE header[kRequestHeaderSize];
    // The header is 32 bytes: UUID at 4, major version at 20, procedure at 24, body length at 28.
    // The length is checked before the buffer is allocated.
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
            answer(fd, reply, std::chrono::steady_clock::now() + kRequestTime);
        }
    }
    // The descriptor leaves the set before it is closed, so that the destructor never
    // shuts down a number the process has given to another file.
    std::lock_guard lock(m_mutex);
    m_open.erase(fd);
    ::close(fd);
    // Notifying under the lock keeps the destructor inside its wait, so the condition variable
    // still exists here.
    m_callEnded.notify_all();
}

} // namespace platform
