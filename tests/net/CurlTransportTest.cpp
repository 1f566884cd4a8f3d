#include "net/CurlTransport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/NetworkError.h"
#include "core/QuillmoreError.h"
#include "support/LoopbackServer.h"

namespace quillmore {
namespace {

using testing::LoopbackServer;
using namespace std::chrono_literals;

HttpRequest post(const std::string& url, std::string body = "{}")
{
    HttpRequest request;
    request.url = url;
    request.headers = {{"content-type", "application/json"}, {"x-api-key", "sk-secret"}};
    request.body = std::move(body);
    return request;
}

TEST(CurlTransport, SendsTheRequestAndReturnsStatusHeadersAndBody)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{
            201, {{"Retry-After", " 7 "}, {"X-Thing", "a"}}, "answer body", 0ms, {}};
    });
    const HttpResponse response =
        curlTransport(post(server.url() + "/v1/messages", R"({"a":"\u00e9"})"), {});
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "answer body");
    EXPECT_EQ(response.header("retry-after"), "7");
    EXPECT_EQ(response.header("RETRY-AFTER"), "7");
    EXPECT_EQ(response.header("missing"), std::nullopt);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/messages");
    EXPECT_EQ(requests[0].body, R"({"a":"\u00e9"})");
    EXPECT_EQ(requests[0].header("x-api-key"), "sk-secret");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
}

TEST(CurlTransport, ErrorStatusesAreAnswersNotFailures)
{
    for (int status : {400, 401, 404, 429, 500, 503}) {
        LoopbackServer server([status](const LoopbackServer::Request&) {
            return LoopbackServer::Response{status, {}, R"({"error":{"message":"no"}})", 0ms, {}};
        });
        const HttpResponse response = curlTransport(post(server.url()), {});
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, R"({"error":{"message":"no"}})");
    }
}

TEST(CurlTransport, ALargeBodyArrivesWhole)
{
    std::string big(3u << 20, 'x');
    LoopbackServer server([](const LoopbackServer::Request& request) {
        return LoopbackServer::Response{200, {}, request.body, 0ms, {}};
    });
    const HttpResponse response = curlTransport(post(server.url(), big), {});
    EXPECT_EQ(response.body.size(), big.size());
    EXPECT_EQ(response.body, big);
}

TEST(CurlTransport, AStopRequestAbortsASlowAnswerMidTransfer)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{200, {}, "late", 30s, {}};
    });
    std::stop_source stop;
    std::jthread canceller([&stop] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(curlTransport(post(server.url()), stop.get_token()), Cancelled);
    // Well before the server's 30 seconds: the transfer was cut, not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(CurlTransport, AStopAlreadyRequestedSendsNothing)
{
    LoopbackServer server(
        [](const LoopbackServer::Request&) { return LoopbackServer::Response{}; });
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(curlTransport(post(server.url()), stop.get_token()), Cancelled);
    EXPECT_TRUE(server.requests().empty());
}

TEST(CurlTransport, AClosedPortIsOffline)
{
    const int port = LoopbackServer::closedPort();
    try {
        curlTransport(post("http://127.0.0.1:" + std::to_string(port)), {});
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::notConnected);
        EXPECT_TRUE(error.isOffline());
        EXPECT_EQ(std::string(error.what()).find("sk-secret"), std::string::npos);
    }
}

TEST(CurlTransport, TheTimeOutEndsTheExchange)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{200, {}, "late", 20s, {}};
    });
    HttpRequest request = post(server.url());
    request.timeout = 300ms;
    try {
        curlTransport(request, {});
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::timedOut);
        EXPECT_FALSE(error.isOffline());
    }
}

TEST(CurlTransport, PlainHttpToAnotherHostIsRefusedBeforeConnecting)
{
    try {
        curlTransport(post("http://api.anthropic.com/v1/messages"), {});
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::other);
        EXPECT_FALSE(error.isOffline());
    }
}

TEST(CurlTransport, AResetAfterConnectingIsAServerFaultNotOffline)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        LoopbackServer::Response reset;
        reset.reset = true;
        return reset;
    });
    try {
        curlTransport(post(server.url()), {});
        ADD_FAILURE() << "no error";
    } catch (const NetworkError& error) {
        EXPECT_EQ(error.kind(), NetworkError::Kind::connectionReset) << error.what();
        EXPECT_FALSE(error.isOffline());
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

// Sets proxy variables for the life of the object and restores what was there.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy)
    {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, proxy.c_str(), 1);
        }
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(CurlTransport, LoopbackAndPlainHttpNeverGoThroughAProxy)
{
    LoopbackServer proxy([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{502, {}, "proxy", 0ms, {}};
    });
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{200, {}, "direct", 0ms, {}};
    });
    const ProxyEnvironment environment(proxy.url());
    const std::string port = std::to_string(server.port());
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/v1/messages", "http://localhost:" + port + "/v1/messages",
          "http://127.0.0.1:" + port + "/"}) {
        const HttpResponse response = curlTransport(post(url), {});
        EXPECT_EQ(response.body, "direct") << url;
    }
    EXPECT_TRUE(proxy.requests().empty())
        << proxy.requests().front().method << " " << proxy.requests().front().path;
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(CurlTransport, HttpsToAnotherHostIsTunnelledThroughTheProxy)
{
    LoopbackServer proxy([](const LoopbackServer::Request&) {
        return LoopbackServer::Response{403, {}, "", 0ms, {}};
    });
    const ProxyEnvironment environment(proxy.url());
    EXPECT_THROW(curlTransport(post("https://api.example.invalid/v1/messages"), {}), NetworkError);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].path, "api.example.invalid:443");
    // The key travels only inside the tunnel.
    EXPECT_EQ(requests[0].header("x-api-key"), "");
    EXPECT_EQ(requests[0].body.find("sk-secret"), std::string::npos);
}

} // namespace
} // namespace quillmore
