/*
 * Serves scripted HTTP answers from one background thread that starts in the constructor and is
 * joined in the destructor. serve() accepts a client and gives it to answer(), which reads the
 * request, records it, asks the handler and writes the response; serve() then closes the
 * connection. The handler therefore runs on the server's thread, and a slow answer holds up the
 * next client. The recorded requests are shared with the test's thread under `m_mutex`. The waits
 * for sockets use short polls, so that `m_stopping` is noticed soon.
 */
#include "LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmore::testing {
namespace {

std::string lower(std::string text)
{
    // tolower() is undefined for negative values, which a plain char above 127 can be; hence the
    // unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    // Text of nothing but blanks has no first character to keep and gives "". For " 12 ", first is
    // 1 and last is 2, so two characters are taken.
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

int listenOnLoopback(int& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays zero, which lets the kernel pick a free one; getsockname() below reads back
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        throw std::runtime_error("bind/listen failed");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

void sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error. Otherwise SIGPIPE could
        // end the test program.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string LoopbackServer::Request::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        // The stored names were put in lower case by answer(). The first match wins when a header
        // is repeated.
        if (key == lower(name)) {
            return value;
        }
    }
    return {};
}

LoopbackServer::LoopbackServer(Handler handler) : m_handler(std::move(handler))
{
    // The socket listens before the thread starts and before the constructor returns, so a client
    // can connect at once.
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    m_stopping = true;
    // Joined before the listener is closed, because serve() polls that descriptor until it ends. A
    // running handler is waited for.
    m_thread.join();
    close(m_listener);
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int LoopbackServer::closedPort()
{
    int port = 0;
    // The kernel assigns a free port and the socket is closed at once, so a connection to that
    // number should be refused.
    close(listenOnLoopback(port));
    return port;
}

void LoopbackServer::serve()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0) {
            continue;
        }
        const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            answer(client);
            close(client);
        }
    }
}

void LoopbackServer::answer(int client)
{
    std::string data;
    char buffer[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    // Bounded: a test request is small, and the server must not hang a failing test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !m_stopping) {
        // The request is complete at header end, plus 4 for the blank line, plus body: with 40 and
        // a length of 5, at 49 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) {
            break;
        }
        pollfd readable{client, POLLIN, 0};
        if (poll(&readable, 1, 50) <= 0) {
            continue;
        }
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // The client left before its request was complete; it is not recorded and the handler
            // is not asked.
            return;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            // Searches from the start, since the separator may be split between two reads.
            headerEnd = data.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const std::string head = lower(data.substr(0, headerEnd));
                const auto at = head.find("\r\ncontent-length:");
                if (at != std::string::npos) {
                    // 17 is the length of the searched text: line break 2, name 14, colon 1. The
                    // leading line break keeps it from matching inside another header's name.
                    // stoul() skips the blanks before the number.
                    contentLength = std::stoul(head.substr(at + 17));
                }
            }
        }
    }
    if (headerEnd == std::string::npos) {
        return;
    }

    Request request;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < headerEnd) {
        auto lineEnd = data.find("\r\n", lineStart);
        if (lineEnd == std::string::npos || lineEnd > headerEnd) {
            lineEnd = headerEnd;
        }
        const std::string line = data.substr(lineStart, lineEnd - lineStart);
        if (first) {
            // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters
            // from 4.
            const auto space = line.find(' ');
            const auto second = line.find(' ', space + 1);
            request.method = line.substr(0, space);
            request.path = line.substr(space + 1, second - space - 1);
            first = false;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            request.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                         trim(line.substr(colon + 1)));
        }
        lineStart = lineEnd + 2;
    }
    request.body = data.substr(headerEnd + 4, contentLength);
    {
        // Recorded before the handler runs, and the lock is released first, so a handler may
        // itself call requests().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    const Response response = m_handler(request);
    if (response.reset) {
        // A zero linger time makes close() send RST in place of FIN.
        const linger abort{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Answer\r\n";
    for (const auto& [name, value] : response.headers) {
        head.append(name).append(": ").append(value).append("\r\n");
    }
    // A declared length of 100 with a body of 10 makes the client see the connection end 90 bytes
    // early.
    head += "Content-Length: " +
            std::to_string(response.declaredLength.value_or(response.body.size())) + "\r\n";
    head += "Connection: close\r\n\r\n";
    sendAll(client, head);

    const auto until = std::chrono::steady_clock::now() + response.delayBeforeBody;
    while (std::chrono::steady_clock::now() < until && !m_stopping) {
        // A closed peer (the client gave up) ends the wait early.
        pollfd peer{client, POLLIN, 0};
        // recv() returns 0 only when the peer has closed its side. Stray bytes are read and
        // dropped, and the wait goes on.
        if (poll(&peer, 1, 20) > 0 && recv(client, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
            return;
        }
    }
    sendAll(client, response.body);
}

} // namespace quillmore::testing
