// The encrypted exchange: how an answer is read and opened (decrypt_response), and what a request
// carries on the wire, checked by opening it with the shared secret as the server does.
#include "server/exchange.hpp"

#include "platform/base64.hpp"
#include "platform/crypto.hpp"
#include "server/envelope.hpp"
#include "server/signing.hpp"
#include "support/loopback_server.hpp"
#include "support/server_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using namespace varno;
using test::http_answer;
using test::LoopbackServer;

const std::string decrypt_failure = "Válasz visszafejtése sikertelen (érvénytelen kulcs vagy AAD).";

// An envelope as the server writes it.
std::string sealed_answer(const core::Settings& settings, std::string_view aad, std::string_view plaintext)
{
    std::array<std::uint8_t, 12> nonce{};
    crypto::secure_random(nonce);
    return *server::seal_envelope(server::envelope_key(settings), nonce, aad, plaintext);
}

// The same with the nonce or data member replaced by the given Base64.
std::string envelope_with(std::string_view n, std::string_view d)
{
    return server::envelope_text({1, std::string(n), std::string(d)});
}

TEST(DecryptResponse, PlainBodies)
{
    auto state = test::server_state("http://127.0.0.1:1");
    const auto& settings = state->settings;
    struct Case {
        std::optional<std::string_view> encrypted;
        std::string body;
        std::variant<std::string, nlohmann::json> result;  // error text, or the value
    };
    const std::vector<Case> cases = {
        {std::nullopt, " {\"b\":1,\"a\":[true]} ", nlohmann::json::parse("{\"a\":[true],\"b\":1}")},
        {"0", "[1]", nlohmann::json::parse("[1]")},
        {"true", "null", nlohmann::json(nullptr)},
        {" 1", "\"x\"", nlohmann::json("x")},
        {"11", "{}", nlohmann::json::object()},
        {std::nullopt, "", std::string("JSON válasz hiba: EOF while parsing a value at line 1 column 0")},
        {std::nullopt, "Internal Server Error", std::string("JSON válasz hiba: expected value at line 1 column 1")},
        {"0", "{\"a\":1} {}", std::string("JSON válasz hiba: trailing characters at line 1 column 9")},
    };
    for (const auto& c : cases) {
        auto value = server::decrypt_response(settings, c.encrypted, "", c.body);
        if (auto* text = std::get_if<std::string>(&c.result)) {
            ASSERT_FALSE(value.has_value()) << c.body;
            EXPECT_EQ(value.error(), *text);
        } else {
            ASSERT_TRUE(value.has_value()) << c.body << ": " << value.error();
            EXPECT_EQ(*value, std::get<nlohmann::json>(c.result));
        }
    }
}

TEST(DecryptResponse, EnvelopesAndTheirFailures)
{
    auto state = test::server_state("http://127.0.0.1:1");
    const auto& settings = state->settings;
    std::string good = sealed_answer(settings, "1766345045", "{\"ok\":\"mentés\"}");
    auto parsed = *server::read_cipher_envelope(good);
    auto data = *base64::decode(parsed.d);
    auto flipped = data;
    flipped[flipped.size() / 2] ^= 0x04;
    std::vector<std::uint8_t> eleven(11, 7), thirteen(13, 7), short_data(15, 1);

    struct Case {
        std::string aad;
        std::string body;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"1766345045", good, std::nullopt},
        {"1766345046", good, decrypt_failure},
        {"", good, decrypt_failure},
        {"1766345045", envelope_with(parsed.n, base64::encode(flipped)), decrypt_failure},
        {"1766345045", envelope_with(parsed.n, base64::encode(short_data)), decrypt_failure},
        {"1766345045", envelope_with(base64::encode(eleven), parsed.d), "Érvénytelen nonce hossz: 11 bájt (12 kell)."},
        {"1766345045", envelope_with(base64::encode(thirteen), parsed.d), "Érvénytelen nonce hossz: 13 bájt (12 kell)."},
        {"1766345045", envelope_with("QR==", parsed.d), "Invalid last symbol 82, offset 1."},
        {"1766345045", envelope_with(parsed.n, "QQ"), "Invalid padding"},
        {"1766345045", "", "Envelope parse hiba: EOF while parsing a value at line 1 column 0"},
        {"1766345045", "{\"v\":1,\"n\":\"A\",\"n\":\"B\",\"d\":\"C\"}",
            "Envelope parse hiba: duplicate field `n` at line 1 column 18"},
        {"1766345045", "[1,2,3]", "Envelope parse hiba: invalid type: integer `2`, expected a string at line 1 column 4"},
        {"x", sealed_answer(settings, "x", "{\"a\":"), "EOF while parsing a value at line 1 column 5"},
        {"", sealed_answer(settings, "", "not json"), "expected ident at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto value = server::decrypt_response(settings, "1", c.aad, c.body);
        if (c.error) {
            ASSERT_FALSE(value.has_value()) << c.body;
            EXPECT_EQ(value.error(), *c.error) << c.body;
        } else {
            ASSERT_TRUE(value.has_value()) << value.error();
            EXPECT_EQ(*value, nlohmann::json::parse("{\"ok\":\"mentés\"}"));
        }
    }

    // "v" 2 opens like 1; the reference envelope opens to its plaintext.
    auto v2 = server::envelope_text({2, parsed.n, parsed.d});
    EXPECT_TRUE(server::decrypt_response(settings, "1", "1766345045", v2).has_value());
    for (const auto& v : test::crypto_vectors()["envelopes"]) {
        auto value = server::decrypt_response(settings, "1", v["aad"].get<std::string>(), v["envelope"].get<std::string>());
        ASSERT_TRUE(value.has_value()) << value.error();
        EXPECT_EQ(*value, nlohmann::json::parse(v["plaintext"].get<std::string>()));
    }
}

// Opens a request's envelope as the server does: the timestamp header is the associated data.
nlohmann::json open_request(const core::Settings& settings, const test::ReceivedRequest& request)
{
    auto timestamp = request.header("X-Varno-Timestamp").value_or("");
    auto value = server::decrypt_response(settings, "1", timestamp, request.body);
    EXPECT_TRUE(value.has_value()) << (value ? "" : value.error());
    return value.value_or(nullptr);
}

TEST(EncryptedExchange, PostIsSignedAndSealedUnderItsTimestamp)
{
    LoopbackServer server;
    auto state = test::server_state(server.base());
    state->session.value.access_token = "tok";
    // An encrypted answer is opened with its own timestamp header.
    server.answer(http_answer(200, "OK", {{"X-Varno-Encrypted", "1"}, {"X-Varno-Resp-Ts", "99"}},
        sealed_answer(state->settings, "99", "{\"z\":1,\"a\":2}")));
    server.answer(http_answer(200, "OK", {}, "{}"));

    nlohmann::json body{{"username", "jatekos"}, {"password", "titok"}};
    auto answer = server::encrypted_post(*state, server.url("/auth/login"), body, std::chrono::seconds(6));
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, nlohmann::json::parse("{\"a\":2,\"z\":1}"));
    auto again = server::encrypted_post(*state, server.url("/auth/login"), body, std::chrono::seconds(6));
    ASSERT_TRUE(again.has_value()) << again.error();

    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    for (const auto& request : received) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/auth/login");
        auto timestamp = request.header("X-Varno-Timestamp").value_or("");
        EXPECT_EQ(request.header("User-Agent"), "VarnoLauncher/1.0.4 (Windows)");
        EXPECT_EQ(request.header("X-Varno-Signature"), server::request_signature(state->settings, timestamp));
        EXPECT_EQ(request.header("X-Varno-Encrypted"), "1");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_TRUE(request.body.starts_with("{\"v\":1,\"n\":\"")) << request.body;
        // The plaintext is compact with sorted keys.
        auto plaintext = open_request(state->settings, request);
        EXPECT_EQ(plaintext.dump(), "{\"password\":\"titok\",\"username\":\"jatekos\"}");
    }
    // A fresh nonce for every request.
    EXPECT_NE(server::read_cipher_envelope(received[0].body)->n, server::read_cipher_envelope(received[1].body)->n);
}

TEST(EncryptedExchange, GetCarriesTheEncryptedHeadersWithoutBodyAndStatusesPassThrough)
{
    LoopbackServer server;
    auto state = test::server_state(server.base());
    server.answer(http_answer(404, "Not Found", {}, "{\"detail\":\"nincs\"}"));
    server.answer(http_answer(500, "Internal Server Error", {{"X-Varno-Encrypted", "1"}},
        sealed_answer(state->settings, "", "[1]")));
    server.answer(http_answer(200, "OK", {{"X-Varno-Encrypted", "1"}, {"X-Varno-Resp-Ts", "7"}},
        sealed_answer(state->settings, "8", "[1]")));

    auto missing = server::encrypted_get(*state, server.url("/games"), std::chrono::seconds(6));
    ASSERT_TRUE(missing.has_value()) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, nlohmann::json::parse("{\"detail\":\"nincs\"}"));

    // Without "X-Varno-Resp-Ts" the associated data is empty.
    auto failing = server::encrypted_get(*state, server.url("/games"), std::chrono::seconds(6));
    ASSERT_TRUE(failing.has_value()) << failing.error();
    EXPECT_EQ(failing->status, 500);
    EXPECT_EQ(failing->body, nlohmann::json::parse("[1]"));

    auto wrong_stamp = server::encrypted_get(*state, server.url("/games"), std::chrono::seconds(6));
    ASSERT_FALSE(wrong_stamp.has_value());
    EXPECT_EQ(wrong_stamp.error(), decrypt_failure);

    auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].body, "");
    EXPECT_FALSE(received[0].header("Content-Length"));
    EXPECT_EQ(received[0].header("X-Varno-Encrypted"), "1");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(received[0].header("Authorization"));
}

TEST(EncryptedExchange, AServerThatDoesNotAnswerEndsAtTheTimeLimit)
{
    LoopbackServer server;
    auto state = test::server_state(server.base());
    server.answer_silently();
    auto answer = server::encrypted_get(*state, server.url("/games"), std::chrono::seconds(1));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "error sending request for url (" + server.url("/games") + "): operation timed out");
}

} // namespace
