/*
 * Serves one fixed HTTP reply over POSIX sockets. The constructor opens the listener before it
 * starts the thread, which takes one client at a time and hands it to answer. That thread and the
 * test share the request heads, guarded by the mutex, and the atomic stop flag.
 */
#include "export/testing/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace {

// Port 0 lets the system pick a free port, and getsockname then reads back which one it was.
int listenOnLoopback(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

TestHttpServer::TestHttpServer(Reply reply) : m_reply(std::move(reply))
{
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer()
{
    // The thread is joined before the listener closes, so serve can't poll a closed descriptor. An
    // idle loop notices the flag within about 50 ms, its poll timeout.
    m_stop = true;
    m_thread.join();
    close(m_listener);
}

std::string TestHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> TestHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

uint16_t TestHttpServer::unusedPort()
{
    uint16_t port = 0;
    close(listenOnLoopback(port));
    return port;
}

void TestHttpServer::serve()
{
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        close(client);
    }
}

void TestHttpServer::answer(int client)
{
    std::string head;
    char buffer[4096];
    // A head may arrive in pieces, so the whole text is searched again after each one. A client
    // that stays silent for 5 seconds gets no reply and is not recorded.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{client, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
    {
        // Recorded before the reply goes out, so a client that has its reply finds its request in
        // requests().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
    }
    std::string reply = "HTTP/1.0 " + std::to_string(m_reply.status) + " " + reason(m_reply.status) + "\r\n";
    reply += "Content-Type: text/xml\r\nConnection: close\r\n";
    if (m_reply.contentLength)
        reply += "Content-Length: " + std::to_string(m_reply.body.size()) + "\r\n";
    reply += "\r\n" + m_reply.body;
    // The client may hang up early (a body beyond its size cap): MSG_NOSIGNAL keeps that
    // from raising SIGPIPE here.
    for (size_t sent = 0; sent < reply.size() && !m_stop;) {
        // send may take only part of the data, so the loop goes on from the count already sent.
        const ssize_t n = send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
    shutdown(client, SHUT_WR);
}
