// The cipher envelope: the reference envelopes byte for byte, and the strict reading rules.
#include "server/envelope.hpp"

#include "platform/base64.hpp"
#include "support/server_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varno;
using test::from_hex;

TEST(Envelope, SealingGivesTheReferenceEnvelopes)
{
    auto state = test::server_state("http://127.0.0.1:1");
    auto vectors = test::crypto_vectors();
    auto key = server::envelope_key(state->settings);
    EXPECT_EQ(crypto::hex_lower(key), vectors["envelope_key_hex"].get<std::string>());
    for (const auto& v : vectors["envelopes"]) {
        auto nonce = from_hex(v["nonce_hex"].get<std::string>());
        ASSERT_EQ(nonce.size(), 12u);
        auto text = server::seal_envelope(key, std::span<const std::uint8_t, 12>(nonce.data(), 12),
            v["aad"].get<std::string>(), v["plaintext"].get<std::string>());
        ASSERT_TRUE(text.has_value()) << text.error();
        EXPECT_EQ(*text, v["envelope"].get<std::string>());
    }
}

TEST(Envelope, ReadingAcceptsTheReadForms)
{
    struct Case {
        std::string text;
        int v;
        std::string n;
        std::string d;
    };
    const std::vector<Case> cases = {
        {"{\"v\":1,\"n\":\"AAAA\",\"d\":\"BBBB\"}", 1, "AAAA", "BBBB"},
        {" {\"d\":\"BBBB\", \"n\":\"AAAA\",\n\"v\":2} ", 2, "AAAA", "BBBB"},
        {"{\"v\":0,\"n\":\"\",\"d\":\"\",\"x\":{\"deep\":[1,2]}}", 0, "", ""},
        {"{\"v\":255,\"extra\":null,\"n\":\"A\",\"d\":\"B\"}", 255, "A", "B"},
        {"[1,\"AAAA\",\"BBBB\"]", 1, "AAAA", "BBBB"},
    };
    for (const auto& c : cases) {
        auto envelope = server::read_cipher_envelope(c.text);
        ASSERT_TRUE(envelope.has_value()) << c.text << ": " << envelope.error();
        EXPECT_EQ(envelope->v, c.v);
        EXPECT_EQ(envelope->n, c.n);
        EXPECT_EQ(envelope->d, c.d);
    }
}

TEST(Envelope, ReadingRefusesWithTheReadersDescription)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"5", "invalid type: integer `5`, expected struct CipherEnvelope at line 1 column 1"},
        {"\"abc\"", "invalid type: string \"abc\", expected struct CipherEnvelope at line 1 column 5"},
        {"null", "invalid type: null, expected struct CipherEnvelope at line 1 column 4"},
        {"{\"v\":300,\"n\":\"A\",\"d\":\"B\"}", "invalid value: integer `300`, expected u8 at line 1 column 8"},
        {"{\"v\":-1,\"n\":\"A\",\"d\":\"B\"}", "invalid value: integer `-1`, expected u8 at line 1 column 7"},
        {"{\"v\":\"1\",\"n\":\"A\",\"d\":\"B\"}", "invalid type: string \"1\", expected u8 at line 1 column 8"},
        {"{\"v\":1.5,\"n\":\"A\",\"d\":\"B\"}", "invalid type: floating point `1.5`, expected u8 at line 1 column 8"},
        {"{\"v\":1,\"n\":5,\"d\":\"B\"}", "invalid type: integer `5`, expected a string at line 1 column 12"},
        {"{\"v\":1,\"n\":\"A\",\"n\":\"B\",\"d\":\"C\"}", "duplicate field `n` at line 1 column 18"},
        {"{\"v\":1,\"n\":\"A\"}", "missing field `d` at line 1 column 15"},
        {"{\"n\":\"A\",\"d\":\"B\"}", "missing field `v` at line 1 column 17"},
        {"{\"v\":1,\"n\":\"A\",\"d\":\"B\"} x", "trailing characters at line 1 column 25"},
        {"{\"v\":1,\"n\":\"A\",\"d\":\"B\",}", "trailing comma at line 1 column 24"},
        {"{\"v\":1,\"n\":\"A\"", "EOF while parsing an object at line 1 column 14"},
        {"[1,\"A\"]", "invalid length 2, expected struct CipherEnvelope with 3 elements at line 1 column 7"},
        {"[1,\"A\",\"B\",4]", "trailing characters at line 1 column 12"},
    };
    for (const auto& [text, description] : cases) {
        auto envelope = server::read_cipher_envelope(text);
        ASSERT_FALSE(envelope.has_value()) << text;
        EXPECT_EQ(envelope.error(), description) << text;
    }
}

TEST(Envelope, WrittenFormIsCompactInMemberOrder)
{
    EXPECT_EQ(server::envelope_text({1, "AAEC", "/+8="}), "{\"v\":1,\"n\":\"AAEC\",\"d\":\"/+8=\"}");
}

} // namespace
