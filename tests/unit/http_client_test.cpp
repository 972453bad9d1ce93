// The two clients' construction settings, seen from the wire: neither ever goes through a proxy, even
// when the environment names one, and copies of one client share its connection pool.
#include "platform/http.hpp"
#include "platform/http_request.hpp"

#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace varno;
using test::LoopbackServer;

TEST(HttpClient, NeverUsesAProxyFromTheEnvironment)
{
    std::string proxy = "http://127.0.0.1:" + std::to_string(test::closed_port());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, proxy.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");

    for (const auto& settings : {http::api_client_settings(), http::transfer_client_settings()}) {
        LoopbackServer server;
        server.answer(test::http_answer(200, "OK", {}, "direct"));
        auto client = http::HttpClient::build(settings);
        ASSERT_TRUE(client) << client.error();
        http::Request request;
        request.url = server.url("/games");
        auto answer = http::send(*client, request);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->body, "direct");
        ASSERT_EQ(server.received().size(), 1u);
        // Through a proxy the request line would carry the whole address.
        EXPECT_EQ(server.received()[0].target, "/games");
    }
}

TEST(HttpClient, CopiesShareOneConnectionPool)
{
    LoopbackServer server;
    // No "Connection: close": the first connection stays open for the next request.
    server.answer_keeping_alive("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
    server.answer(test::http_answer(200, "OK", {}, "second"));
    auto client = http::HttpClient::build(http::api_client_settings());
    ASSERT_TRUE(client) << client.error();
    http::HttpClient copy = *client;

    http::Request request;
    request.url = server.url("/a");
    auto first = http::send(*client, request);
    ASSERT_TRUE(first) << first.error();
    request.url = server.url("/b");
    auto second = http::send(copy, request);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->body, "second");
    // The server answers a second connection only after giving up on the first, which it keeps open
    // for more requests; both answered on the one connection means the copy reused it.
    EXPECT_EQ(server.connections(), 1);
}

} // namespace
