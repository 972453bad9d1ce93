// Base64: the reference table of accepted and refused texts, and encoding round trips.
#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using varno::base64::decode;
using varno::base64::encode;

std::vector<std::uint8_t> bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

struct DecodeCase {
    std::string input;
    std::variant<std::vector<std::uint8_t>, std::string> result;  // bytes, or the error text
};

TEST(Base64Decode, ReferenceTable)
{
    const std::vector<DecodeCase> cases = {
        {"QQ==", bytes("A")},
        {"QQ", std::string("Invalid padding")},
        {"QQ=", std::string("Invalid padding")},
        {"QR==", std::string("Invalid last symbol 82, offset 1.")},
        {"Q===", std::string("Invalid symbol 61, offset 1.")},
        {"Q", std::string("Invalid input length: 1")},
        {"QU*D", std::string("Invalid symbol 42, offset 2.")},
        {"QUJD*", std::string("Invalid symbol 42, offset 4.")},
        {"QQ==QQ==", std::string("Invalid symbol 61, offset 2.")},
        {"QUJDRA", std::string("Invalid padding")},
        {"QUJDRA==", bytes("ABCD")},
        // Further faults in the same reading order.
        {"", bytes("")},
        {"QUJD", bytes("ABC")},
        {"QUI=", bytes("AB")},
        {"QUJDR", std::string("Invalid input length: 5")},
        {"QUJD=", std::string("Invalid symbol 61, offset 4.")},
        {"QUJD\n", std::string("Invalid symbol 10, offset 4.")},
        {"QUJ=RA==", std::string("Invalid symbol 61, offset 3.")},
        {"QU=D", std::string("Invalid symbol 61, offset 2.")},
        {"QUJ", std::string("Invalid padding")},
        {"QUJ==", std::string("Invalid symbol 61, offset 3.")},
        {"QUK=", std::string("Invalid last symbol 75, offset 2.")},
        {"====", std::string("Invalid symbol 61, offset 0.")},
        {"QQ==\xc3\xa9", std::string("Invalid symbol 61, offset 2.")},
        {"-_8=", std::string("Invalid symbol 45, offset 0.")},
    };
    for (const auto& c : cases) {
        auto decoded = decode(c.input);
        if (std::holds_alternative<std::string>(c.result)) {
            ASSERT_FALSE(decoded.has_value()) << c.input;
            EXPECT_EQ(decoded.error(), std::get<std::string>(c.result)) << c.input;
        } else {
            ASSERT_TRUE(decoded.has_value()) << c.input << ": " << decoded.error();
            EXPECT_EQ(*decoded, std::get<std::vector<std::uint8_t>>(c.result)) << c.input;
        }
    }
}

TEST(Base64Encode, KnownTextsAndRoundTripsOfEveryLength)
{
    EXPECT_EQ(encode(bytes("")), "");
    EXPECT_EQ(encode(bytes("A")), "QQ==");
    EXPECT_EQ(encode(bytes("AB")), "QUI=");
    EXPECT_EQ(encode(bytes("ABCD")), "QUJDRA==");
    EXPECT_EQ(encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");

    std::vector<std::uint8_t> data;
    for (int length = 0; length < 70; ++length) {
        auto text = encode(data);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = decode(text);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_EQ(*back, data);
        data.push_back(static_cast<std::uint8_t>(length * 37 + 255));
    }
}

} // namespace
