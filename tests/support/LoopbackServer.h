#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmore::testing {

// A small HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time, one request per
// connection, answered by a handler. It stops when destroyed.
class LoopbackServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers; // names in lower case
        std::string body;
        std::string header(const std::string& name) const;
    };
    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // Sent after the status line and headers, before the body: a server that is slow to
        // finish its answer.
        std::chrono::milliseconds delayBeforeBody{0};
        // Announced instead of the body's real length: a transfer that ends too early.
        std::optional<std::size_t> declaredLength;
        // Read the request, then reset the connection instead of answering.
        bool reset = false;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<Request> requests() const;

    // A port on 127.0.0.1 that nothing listens on.
    static int closedPort();

private:
    void serve();
    void answer(int client);

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace quillmore::testing
