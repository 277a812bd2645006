#pragma once
// For tests of RPC servers: a client connection to an endpoint of the current machine
// folder that sends only the bytes a test gives it (none, or part of a request) and then
// stays silent, as a stuck or hostile local caller would.

#include "platform/rpc/Rpc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform::test {

// The connected socket, which the test closes; -1 when it cannot connect or send.
inline int connectAndSend(const std::string& endpoint, const std::vector<BYTE>& bytes)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = rpcEndpointPath(endpoint);
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                    ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace platform::test
