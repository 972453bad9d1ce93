// The OpenSSL primitives against the reference values, and the failure paths of opening.
#include "platform/crypto.hpp"

#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varno::crypto;
using varno::test::from_hex;

TEST(Crypto, DigestAndMacMatchTheReferenceValues)
{
    auto v = varno::test::crypto_vectors();
    auto secret = from_hex(v["secret_hex"].get<std::string>());
    ASSERT_EQ(secret.size(), 64u);
    EXPECT_EQ(hex_lower(sha256(secret)), v["envelope_key_hex"].get<std::string>());
    for (const auto& s : v["signatures"]) {
        auto message = s["message"].get<std::string>();
        EXPECT_EQ(hex_lower(hmac_sha256(secret, bytes_of(message))), s["signature"].get<std::string>()) << message;
    }
    // FIPS 180-2 example.
    EXPECT_EQ(hex_lower(sha256(bytes_of("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, SealThenOpenAndEveryTamperingFails)
{
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    std::array<std::uint8_t, 12> nonce{};
    ASSERT_TRUE(secure_random(nonce));
    std::string text = "{\"a\":\"mentés\"}";
    auto sealed = aes_gcm_seal(key, nonce, bytes_of("123"), bytes_of(text));
    ASSERT_TRUE(sealed.has_value());
    ASSERT_EQ(sealed->size(), text.size() + gcm_tag_size);

    auto opened = aes_gcm_open(key, nonce, bytes_of("123"), *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(std::string(opened->begin(), opened->end()), text);

    EXPECT_FALSE(aes_gcm_open(key, nonce, bytes_of("124"), *sealed).has_value());
    EXPECT_FALSE(aes_gcm_open(key, nonce, bytes_of(""), *sealed).has_value());
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        auto changed = *sealed;
        changed[i] ^= 0x01;
        EXPECT_FALSE(aes_gcm_open(key, nonce, bytes_of("123"), changed).has_value()) << i;
    }
    auto other_key = key;
    other_key[0] ^= 0x80;
    EXPECT_FALSE(aes_gcm_open(other_key, nonce, bytes_of("123"), *sealed).has_value());
    EXPECT_FALSE(aes_gcm_open(key, nonce, bytes_of("123"), std::span(*sealed).first(15)).has_value());

    // An empty plaintext is the tag alone.
    auto empty = aes_gcm_seal(key, nonce, {}, {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), gcm_tag_size);
    auto empty_opened = aes_gcm_open(key, nonce, {}, *empty);
    ASSERT_TRUE(empty_opened.has_value());
    EXPECT_TRUE(empty_opened->empty());
}

TEST(Crypto, RandomBytesDifferAndZeroingClears)
{
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 32> b{};
    ASSERT_TRUE(secure_random(a));
    ASSERT_TRUE(secure_random(b));
    EXPECT_NE(a, b);
    secure_zero(a);
    EXPECT_EQ(a, (std::array<std::uint8_t, 32>{}));
}

} // namespace
