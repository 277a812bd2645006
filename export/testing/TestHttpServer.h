#pragma once
// A tiny HTTP server for the update-check tests: it listens on a free port of 127.0.0.1
// in a thread of its own and answers every request with one fixed reply, then closes
// the connection. It records the head of every request it received. The destructor
// stops it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer
{
public:
    struct Reply
    {
        std::string body;
        int status = 200;
        // Without a Content-Length the body ends where the connection closes.
        bool contentLength = true;
    };

    explicit TestHttpServer(Reply reply);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    // The heads (request line and headers) of the requests received so far.
    std::vector<std::string> requests() const;

    // A loopback port on which nobody listens (bound once, then released).
    static uint16_t unusedPort();

private:
    void serve();
    void answer(int client);

    Reply m_reply;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};
