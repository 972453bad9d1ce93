// Request operations against a loopback server: what goes on the wire, how the answer's head is read,
// streaming, the multipart body, and every failure text.
#include "platform/http_request.hpp"

#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using namespace varno;
using test::http_answer;
using test::LoopbackServer;

http::HttpClient client()
{
    return *http::HttpClient::build(http::api_client_settings());
}

TEST(HttpRequest, SendsMethodHeadersInOrderAndTextBody)
{
    LoopbackServer server;
    server.answer(http_answer(200, "OK", {}, "{}"));
    server.answer(http_answer(201, "Created", {}, ""));
    auto c = client();

    http::Request get;
    get.url = server.url("/games");
    get.headers = {{"User-Agent", "UA"}, {"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}};
    auto got = http::send(c, get);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->head.status, 200);
    EXPECT_EQ(got->body, "{}");

    http::Request post;
    post.method = http::Method::Post;
    post.url = server.url("/auth/login");
    post.headers = {{"Content-Type", "application/json"}};
    post.body = "{\"a\":\"é\"}";
    auto posted = http::send(c, post);
    ASSERT_TRUE(posted.has_value()) << posted.error();
    EXPECT_EQ(posted->head.status, 201);
    EXPECT_EQ(posted->body, "");

    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].target, "/games");
    EXPECT_EQ(received[0].body, "");
    EXPECT_FALSE(received[0].header("Content-Type"));
    std::vector<std::string> ours;
    for (const auto& [name, value] : received[0].headers) {
        if (name == "User-Agent" || name.starts_with("X-"))
            ours.push_back(name + "=" + value);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"User-Agent=UA", "X-B=2", "X-A=1", "X-Empty="}));

    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].body, "{\"a\":\"é\"}");
    EXPECT_EQ(received[1].header("Content-Type"), "application/json");
    EXPECT_FALSE(received[1].header("Expect"));
}

TEST(HttpRequest, AnswerHeadAndTheHeaderTextRule)
{
    LoopbackServer server;
    server.answer("HTTP/1.1 404 Nincs meg\r\nX-Varno-Encrypted: 1\r\nx-varno-resp-ts:   17  \r\nX-Tab: a\tb\r\n"
                  "X-Bytes: caf\xc3\xa9\r\nX-Del: a\x7f\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
    auto answer = http::send(client(), {.url = server.url("/x")});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const auto& head = answer->head;
    EXPECT_EQ(head.status, 404);
    EXPECT_EQ(head.reason, "Nincs meg");
    EXPECT_EQ(head.content_length, 2u);
    EXPECT_EQ(head.url, server.url("/x"));
    EXPECT_EQ(http::header_text(head, "x-varno-encrypted"), "1");
    EXPECT_EQ(http::header_text(head, "X-Varno-Resp-Ts"), "17");
    EXPECT_EQ(http::header_text(head, "X-Tab"), "a\tb");
    EXPECT_EQ(http::header_text(head, "X-Bytes"), std::nullopt);
    EXPECT_EQ(http::header_text(head, "X-Del"), std::nullopt);
    EXPECT_EQ(http::header_text(head, "X-Missing"), std::nullopt);
    EXPECT_EQ(http::status_error(head), "HTTP status client error (404 Nincs meg) for url (" + server.url("/x") + ")");
}

TEST(HttpRequest, StatusErrorTexts)
{
    const std::string url = "http://127.0.0.1:9/p";
    struct Case {
        std::uint16_t status;
        std::string reason;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {404, "Not Found", "HTTP status client error (404 Not Found) for url (" + url + ")"},
        {404, "", "HTTP status client error (404 Not Found) for url (" + url + ")"},
        {404, "Elveszett", "HTTP status client error (404 Elveszett) for url (" + url + ")"},
        {400, "Bad Request", "HTTP status client error (400 Bad Request) for url (" + url + ")"},
        {499, "", "HTTP status client error (499) for url (" + url + ")"},
        {503, "Service Unavailable", "HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
        {500, "Oops", "HTTP status server error (500 Oops) for url (" + url + ")"},
        {599, "", "HTTP status server error (599) for url (" + url + ")"},
        {200, "OK", std::nullopt},
        {399, "", std::nullopt},
        {600, "", std::nullopt},
    };
    for (const auto& c : cases) {
        http::ResponseHead head;
        head.status = c.status;
        head.reason = c.reason;
        head.url = url;
        EXPECT_EQ(http::status_error(head), c.text) << c.status << " " << c.reason;
    }
}

TEST(HttpRequest, FailureTexts)
{
    auto c = client();
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/auth/login";
    struct Case {
        http::Request request;
        std::string text;
    };
    std::vector<Case> cases = {
        {{.url = ""}, "builder error"},
        {{.url = "not an address"}, "builder error"},
        {{.url = "ftp://127.0.0.1/x"}, "builder error for url (ftp://127.0.0.1/x)"},
        {{.url = dead, .headers = {{"X-Bad", "a\r\nInjected: 1"}}}, "builder error for url (" + dead + ")"},
        {{.url = dead, .headers = {{"Bad Name", "1"}}}, "builder error for url (" + dead + ")"},
        {{.url = dead}, "error sending request for url (" + dead + ")"},
        {{.method = http::Method::Post, .url = dead, .body = "{}"}, "error sending request for url (" + dead + ")"},
    };
    for (const auto& [request, text] : cases) {
        auto answer = http::send(c, request);
        ASSERT_FALSE(answer.has_value()) << request.url;
        EXPECT_EQ(answer.error(), text) << request.url;
    }
}

TEST(HttpRequest, TimeLimitAndBrokenBodies)
{
    LoopbackServer server;
    auto c = client();
    server.answer_silently();
    auto silent = http::send(c, {.url = server.url("/games"), .time_limit = std::chrono::milliseconds(300)});
    ASSERT_FALSE(silent.has_value());
    EXPECT_EQ(silent.error(), "error sending request for url (" + server.url("/games") + "): operation timed out");

    // The head arrives, the body stops short.
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    auto short_body = http::send(c, {.url = server.url("/games")});
    ASSERT_FALSE(short_body.has_value());
    EXPECT_EQ(short_body.error(), "error decoding response body");

    // The head arrives, then the body stalls past the time limit.
    server.answer_and_hold("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    auto stalled = http::send(c, {.url = server.url("/games"), .time_limit = std::chrono::milliseconds(300)});
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(), "error decoding response body: operation timed out");

    // The server closes without a word.
    server.answer("");
    auto nothing = http::send(c, {.url = server.url("/games")});
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error(), "error sending request for url (" + server.url("/games") + ")");
}

TEST(HttpRequest, ARequestIsNeverSentTwice)
{
    LoopbackServer server;
    auto c = client();
    // The first answer leaves the connection open; the server then drops the second request on it
    // unanswered. The request must fail rather than go out again on a fresh connection.
    server.answer_keeping_alive("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    server.answer("");
    server.answer(http_answer(201, "Created", {}, "{}"));
    auto first = http::send(c, {.url = server.url("/auth/login")});
    ASSERT_TRUE(first.has_value()) << first.error();
    http::Request post{.method = http::Method::Post, .url = server.url("/auth/register"), .body = "{}"};
    auto second = http::send(c, post);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "error sending request for url (" + server.url("/auth/register") + ")");
    EXPECT_EQ(server.received().size(), 2u);

    // The next request takes a fresh connection and goes through.
    auto third = http::send(c, post);
    ASSERT_TRUE(third.has_value()) << third.error();
    EXPECT_EQ(third->head.status, 201);
}

TEST(HttpRequest, RedirectsAreFollowedUpToTheLimit)
{
    LoopbackServer server;
    auto c = client();
    server.answer(http_answer(302, "Found", {{"Location", "/b"}}, ""));
    server.answer(http_answer(200, "OK", {}, "\"b\""));
    auto followed = http::send(c, {.url = server.url("/a")});
    ASSERT_TRUE(followed.has_value()) << followed.error();
    EXPECT_EQ(followed->body, "\"b\"");
    EXPECT_EQ(followed->head.url, server.url("/b"));

    for (int i = 0; i <= 10; ++i)
        server.answer(http_answer(302, "Found", {{"Location", "/loop" + std::to_string(i + 1)}}, ""));
    auto looping = http::send(c, {.url = server.url("/loop0")});
    ASSERT_FALSE(looping.has_value());
    EXPECT_EQ(looping.error(), "error following redirect for url (" + server.url("/loop10") + ")");
}

TEST(HttpRequest, StreamedBodyHeadFirstThenChunks)
{
    LoopbackServer server;
    auto c = client();
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31);
    server.answer(http_answer(200, "OK", {}, big));

    std::vector<std::string> events;
    std::string collected;
    std::optional<std::uint64_t> announced;
    auto head = http::send_streamed(
        c, {.url = server.url("/package.zip")},
        [&](const http::ResponseHead& h) {
            events.push_back("head");
            announced = h.content_length;
            return http::BodyWanted::Yes;
        },
        [&](std::string_view chunk) -> std::expected<void, std::string> {
            if (events.back() != "chunk")
                events.push_back("chunk");
            collected.append(chunk);
            return {};
        });
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(events, (std::vector<std::string>{"head", "chunk"}));
    EXPECT_EQ(announced, big.size());
    EXPECT_TRUE(collected == big);

    // A head handler that wants no body ends the exchange as a success.
    server.answer(http_answer(500, "Internal Server Error", {}, big));
    int chunks = 0;
    auto stopped = http::send_streamed(
        c, {.url = server.url("/x")}, [](const http::ResponseHead&) { return http::BodyWanted::No; },
        [&](std::string_view) -> std::expected<void, std::string> {
            ++chunks;
            return {};
        });
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->status, 500);
    EXPECT_EQ(chunks, 0);

    // A chunk handler's own error is the exchange's text.
    server.answer(http_answer(200, "OK", {}, big));
    auto failed = http::send_streamed(
        c, {.url = server.url("/x")}, http::HeadHandler(),
        [](std::string_view) -> std::expected<void, std::string> {
            return std::unexpected(std::string("No space left on device (os error 28)"));
        });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "No space left on device (os error 28)");

    // A chunked answer has no known length.
    server.answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    std::optional<std::uint64_t> chunked_length = 1;
    std::string chunked_body;
    auto chunked = http::send_streamed(
        c, {.url = server.url("/x")},
        [&](const http::ResponseHead& h) {
            chunked_length = h.content_length;
            return http::BodyWanted::Yes;
        },
        [&](std::string_view chunk) -> std::expected<void, std::string> {
            chunked_body.append(chunk);
            return {};
        });
    ASSERT_TRUE(chunked.has_value()) << chunked.error();
    EXPECT_EQ(chunked_length, std::nullopt);
    EXPECT_EQ(chunked_body, "abc");

    // Without a body the head still arrives, once.
    server.answer(http_answer(204, "No Content", {}, ""));
    int heads = 0;
    auto empty = http::send_streamed(
        c, {.url = server.url("/x")},
        [&](const http::ResponseHead&) {
            ++heads;
            return http::BodyWanted::Yes;
        },
        http::ChunkHandler());
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(heads, 1);
}

TEST(HttpRequest, MultipartFormStreamsTheFileWithADeclaredLength)
{
    LoopbackServer server;
    auto c = client();
    auto path = std::filesystem::temp_directory_path() / ("varno_form_" + std::to_string(::getpid()) + ".zip");
    std::string content(2 * 1024 * 1024 + 5, 'z');
    content[0] = 'P';
    content[1] = 'K';
    std::ofstream(path, std::ios::binary) << content;

    server.answer(http_answer(200, "OK", {}, ""));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    http::Request request{.method = http::Method::Post, .url = server.url("/saves/g/archive"),
        .headers = {{"User-Agent", "UA"}}};
    request.form = http::FilePart{"archive", "g_temp_backup.zip", "application/zip", file, content.size()};
    auto answer = http::send(c, request);
    std::fclose(file);
    ASSERT_TRUE(answer.has_value()) << answer.error();

    auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    auto type = received[0].header("Content-Type").value_or("");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(type, match,
        std::regex("multipart/form-data; boundary=([0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16}-[0-9a-f]{16})")))
        << type;
    std::string boundary = match[1];
    std::string expected = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"archive\"; filename=\"g_temp_backup.zip\"\r\n"
          "Content-Type: application/zip\r\n\r\n"
        + content + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(received[0].header("Content-Length"), std::to_string(expected.size()));
    EXPECT_TRUE(received[0].body == expected);
    EXPECT_FALSE(received[0].header("Transfer-Encoding"));

    // A file shorter than its declared length fails the request.
    file = std::fopen(path.c_str(), "rb");
    request.form->file = file;
    request.form->length = content.size() + 10;
    server.answer(http_answer(200, "OK", {}, ""));
    auto short_file = http::send(c, request);
    std::fclose(file);
    ASSERT_FALSE(short_file.has_value());
    EXPECT_EQ(short_file.error(), "error sending request for url (" + server.url("/saves/g/archive") + ")");
    std::filesystem::remove(path);
}

} // namespace
