// The signed header set: reference signatures, the exact order of the headers, the Authorization rule,
// the timestamp rule and the address rule.
#include "server/signing.hpp"

#include "support/server_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varno;
using server::Encrypted;

std::vector<std::string> names(const http::Headers& headers)
{
    std::vector<std::string> out;
    for (const auto& header : headers)
        out.push_back(header.name);
    return out;
}

TEST(Signing, SignaturesMatchTheReferenceValues)
{
    auto state = test::server_state("http://127.0.0.1:1");
    auto vectors = test::crypto_vectors();
    EXPECT_EQ(vectors["user_agent"].get<std::string>(), server::user_agent);
    for (const auto& v : vectors["signatures"]) {
        auto timestamp = v["timestamp"].get<std::string>();
        auto headers = server::signed_headers(*state, timestamp, Encrypted::No);
        ASSERT_EQ(headers.size(), 3u);
        EXPECT_EQ(headers[0].value, "VarnoLauncher/1.0.4 (Windows)");
        EXPECT_EQ(headers[1].value, timestamp);
        EXPECT_EQ(headers[2].value, v["signature"].get<std::string>()) << timestamp;
    }
}

TEST(Signing, HeaderOrderAndTheAuthorizationRule)
{
    auto state = test::server_state("http://127.0.0.1:1");
    struct Case {
        std::optional<std::string> token;
        Encrypted encrypted;
        std::vector<std::string> expected_names;
        std::optional<std::string> authorization;
    };
    const std::vector<Case> cases = {
        {std::nullopt, Encrypted::No, {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature"}, std::nullopt},
        {std::nullopt, Encrypted::Yes,
            {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature", "X-Varno-Encrypted", "Content-Type"}, std::nullopt},
        {"tok", Encrypted::Yes,
            {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature", "X-Varno-Encrypted", "Content-Type",
                "Authorization"},
            "Bearer tok"},
        {"", Encrypted::No, {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature", "Authorization"}, "Bearer "},
        {"a\tb", Encrypted::No, {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature", "Authorization"},
            "Bearer a\tb"},
        {"a\nb", Encrypted::No, {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature"}, std::nullopt},
        {"a\x01", Encrypted::Yes,
            {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature", "X-Varno-Encrypted", "Content-Type"}, std::nullopt},
        {"jelszó", Encrypted::No, {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature"}, std::nullopt},
        {"a\x7f", Encrypted::No, {"User-Agent", "X-Varno-Timestamp", "X-Varno-Signature"}, std::nullopt},
    };
    for (const auto& c : cases) {
        state->session.value.access_token = c.token;
        auto headers = server::signed_headers(*state, "1700000000", c.encrypted);
        EXPECT_EQ(names(headers), c.expected_names) << c.token.value_or("(none)");
        if (c.encrypted == Encrypted::Yes) {
            EXPECT_EQ(headers[3].value, "1");
            EXPECT_EQ(headers[4].value, "application/json");
        }
        if (c.authorization) {
            EXPECT_EQ(headers.back().value, *c.authorization);
        }
    }
}

TEST(Signing, TimestampRule)
{
    using namespace std::chrono;
    EXPECT_EQ(server::timestamp_text(system_clock::time_point{}), "0");
    EXPECT_EQ(server::timestamp_text(system_clock::time_point{} - seconds(5)), "0");
    EXPECT_EQ(server::timestamp_text(system_clock::time_point{} + milliseconds(1999)), "1");
    EXPECT_EQ(server::timestamp_text(system_clock::time_point{} + seconds(1700000000) + milliseconds(999)),
        "1700000000");

    // Without a given timestamp the current one is used and signed.
    auto state = test::server_state("http://127.0.0.1:1");
    auto headers = server::signed_headers(*state, std::nullopt, Encrypted::No);
    auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    auto stamped = std::stoll(headers[1].value);
    EXPECT_LE(stamped, now);
    EXPECT_GE(stamped, now - 60);
    EXPECT_EQ(headers[2].value, server::request_signature(state->settings, headers[1].value));
    EXPECT_NE(headers[2].value, server::request_signature(state->settings, std::to_string(stamped + 1)));
    EXPECT_EQ(headers[2].value.size(), 64u);
    EXPECT_EQ(headers[2].value.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Signing, AddressIsTheBaseDirectlyFollowedByThePath)
{
    auto state = test::server_state("https://api.varno-games.net/api/v1");
    EXPECT_EQ(server::server_base_address(state->settings), "https://api.varno-games.net/api/v1");
    EXPECT_EQ(server::server_base_address(state->settings).size(), 34u);
    EXPECT_EQ(server::api_address(state->settings, "/auth/login"), "https://api.varno-games.net/api/v1/auth/login");
}

} // namespace
