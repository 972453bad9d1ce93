// The strict JSON reader: the values it gives and the wording and position of each fault.
#include "platform/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using varno::json::parse_strict;

TEST(JsonReader, FaultsAreDescribedWithLineAndColumn)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"<html>", "expected value at line 1 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
        {"{\n\"a\": 1\n", "EOF while parsing an object at line 3 column 0"},
    };
    for (const auto& [input, description] : cases) {
        auto value = parse_strict(input);
        ASSERT_FALSE(value.has_value()) << input;
        EXPECT_EQ(value.error(), description) << input;
    }
}

TEST(JsonReader, ValuesAndNumberKinds)
{
    auto value = parse_strict(" {\"b\":[1,-2,3.5,1e2,true,null],\"a\":\"\\u00e9\\ud83d\\ude00\\n\",\"a\":\"last\"} ");
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->dump(), "{\"a\":\"last\",\"b\":[1,-2,3.5,100.0,true,null]}");
    EXPECT_EQ(parse_strict("\"\\u00e9\\ud83d\\ude00\\/\"")->get<std::string>(), "é\xf0\x9f\x98\x80/");

    EXPECT_TRUE(parse_strict("18446744073709551615")->is_number_unsigned());
    EXPECT_TRUE(parse_strict("-9223372036854775808")->is_number_integer());
    EXPECT_FALSE(parse_strict("-9223372036854775808")->is_number_unsigned());
    EXPECT_TRUE(parse_strict("18446744073709551616")->is_number_float());
    EXPECT_TRUE(parse_strict("-9223372036854775809")->is_number_float());
    EXPECT_TRUE(parse_strict("-0")->is_number_float());
    EXPECT_TRUE(parse_strict("5e0")->is_number_float());
    EXPECT_EQ(parse_strict("1e-400")->get<double>(), 0.0);

    // Nesting: 127 levels are read, the 128th is refused at its bracket.
    std::string deep = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse_strict(deep).has_value());
    std::string deeper = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(parse_strict(deeper).error(), "recursion limit exceeded at line 1 column 128");
}

} // namespace
