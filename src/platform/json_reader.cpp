// The strict reader. Faults found on a byte that has only been looked at point at that byte; faults
// found after consuming something (a bad escape, a bad number, a control character) point at the end of
// what was consumed. Both forms are what the descriptions have always said, so keep them apart.
#include "platform/json_reader.hpp"

#include "platform/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varno::json {

namespace {

constexpr int nesting_limit = 128;

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

void append_utf8(std::string& out, std::uint32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | code_point >> 6);
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | code_point >> 12);
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code_point >> 18);
        out += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Whether a decimal text that from_chars found out of range is too large (rather than too small): the
// power of ten of its first significant digit decides.
bool overflows(std::string_view number)
{
    long long exponent = 0;
    std::size_t e = number.find_first_of("eE");
    std::string_view mantissa = number.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exponent_text = number.substr(e + 1);
        bool negative = !exponent_text.empty() && exponent_text[0] == '-';
        if (!exponent_text.empty() && (exponent_text[0] == '-' || exponent_text[0] == '+'))
            exponent_text.remove_prefix(1);
        for (char c : exponent_text) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > 100000)
                break;  // far beyond any double either way
        }
        if (negative)
            exponent = -exponent;
    }
    if (!mantissa.empty() && mantissa[0] == '-')
        mantissa.remove_prefix(1);
    std::size_t point = mantissa.find('.');
    long long integer_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    long long position = 0;
    for (char c : mantissa) {
        if (c == '.')
            continue;
        if (c != '0')
            break;
        ++position;
    }
    return integer_digits - position + exponent > 0;
}

} // namespace

std::optional<char> Reader::peek_token()
{
    while (index_ < text_.size() && is_space(text_[index_]))
        ++index_;
    if (index_ == text_.size())
        return std::nullopt;
    return text_[index_];
}

std::string Reader::fault_at_index(std::size_t index, std::string_view what) const
{
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Reader::fault(std::string_view what) const
{
    return fault_at_index(index_, what);
}

std::string Reader::fault_at_peek(std::string_view what) const
{
    return fault_at_index(std::min(index_ + 1, text_.size()), what);
}

std::expected<void, std::string> Reader::enter_container()
{
    if (++depth_ >= nesting_limit)
        return std::unexpected(fault_at_peek("recursion limit exceeded"));
    return {};
}

std::expected<nlohmann::json, std::string> Reader::value()
{
    auto next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing a value"));
    switch (*next) {
    case 'n':
        ++index_;
        if (auto ok = literal("ull"); !ok)
            return std::unexpected(ok.error());
        return nullptr;
    case 't':
        ++index_;
        if (auto ok = literal("rue"); !ok)
            return std::unexpected(ok.error());
        return true;
    case 'f':
        ++index_;
        if (auto ok = literal("alse"); !ok)
            return std::unexpected(ok.error());
        return false;
    case '-':
        ++index_;
        return number(true);
    case '"': {
        auto text = string();
        if (!text)
            return std::unexpected(text.error());
        return nlohmann::json(std::move(*text));
    }
    case '[': {
        if (auto ok = enter_container(); !ok)
            return std::unexpected(ok.error());
        ++index_;
        nlohmann::json array = nlohmann::json::array();
        bool first = true;
        while (true) {
            auto more = next_element(first);
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                break;
            auto element = value();
            if (!element)
                return std::unexpected(element.error());
            array.push_back(std::move(*element));
        }
        if (auto ok = close_array(); !ok)
            return std::unexpected(ok.error());
        leave_container();
        return array;
    }
    case '{': {
        if (auto ok = enter_container(); !ok)
            return std::unexpected(ok.error());
        ++index_;
        nlohmann::json object = nlohmann::json::object();
        bool first = true;
        while (true) {
            auto more = next_member(first);
            if (!more)
                return std::unexpected(more.error());
            if (!*more)
                break;
            auto key = string();
            if (!key)
                return std::unexpected(key.error());
            if (auto ok = member_colon(); !ok)
                return std::unexpected(ok.error());
            auto member = value();
            if (!member)
                return std::unexpected(member.error());
            object[*key] = std::move(*member);
        }
        if (auto ok = close_object(); !ok)
            return std::unexpected(ok.error());
        leave_container();
        return object;
    }
    default:
        if (is_digit(*next))
            return number(false);
        return std::unexpected(fault_at_peek("expected value"));
    }
}

std::expected<void, std::string> Reader::literal(std::string_view rest)
{
    for (char expected : rest) {
        if (index_ == text_.size())
            return std::unexpected(fault("EOF while parsing a value"));
        char got = text_[index_++];
        if (got != expected)
            return std::unexpected(fault("expected ident"));
    }
    return {};
}

std::expected<nlohmann::json, std::string> Reader::number(bool negative)
{
    std::size_t start = negative ? index_ - 1 : index_;
    if (index_ == text_.size())
        return std::unexpected(fault("EOF while parsing a value"));
    char first = text_[index_++];
    if (first == '0') {
        if (index_ < text_.size() && is_digit(text_[index_]))
            return std::unexpected(fault_at_peek("invalid number"));
    } else if (is_digit(first)) {
        while (index_ < text_.size() && is_digit(text_[index_]))
            ++index_;
    } else {
        return std::unexpected(fault("invalid number"));
    }
    bool is_float = false;
    if (index_ < text_.size() && text_[index_] == '.') {
        is_float = true;
        ++index_;
        if (index_ == text_.size())
            return std::unexpected(fault_at_peek("EOF while parsing a value"));
        if (!is_digit(text_[index_]))
            return std::unexpected(fault_at_peek("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_]))
            ++index_;
    }
    if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        is_float = true;
        ++index_;
        if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-'))
            ++index_;
        if (index_ == text_.size())
            return std::unexpected(fault("EOF while parsing a value"));
        if (!is_digit(text_[index_++]))
            return std::unexpected(fault("invalid number"));
        while (index_ < text_.size() && is_digit(text_[index_]))
            ++index_;
    }

    std::string_view written = text_.substr(start, index_ - start);
    if (!is_float) {
        std::string_view digits = negative ? written.substr(1) : written;
        std::uint64_t magnitude = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (error == std::errc() && end == digits.data() + digits.size()) {
            if (!negative)
                return nlohmann::json(magnitude);
            // "-0" has no integer form; below -2^63 only a double can hold the value.
            constexpr std::uint64_t most_negative = std::uint64_t(1) << 63;
            if (magnitude != 0 && magnitude <= most_negative)
                return nlohmann::json(static_cast<std::int64_t>(0 - magnitude));
        }
    }
    double number = 0;
    auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), number);
    if (error == std::errc::result_out_of_range) {
        if (overflows(written))
            return std::unexpected(fault("number out of range"));
        number = negative ? -0.0 : 0.0;
    } else if (error != std::errc() || end != written.data() + written.size() || !std::isfinite(number)) {
        return std::unexpected(fault("number out of range"));
    }
    return nlohmann::json(number);
}

std::expected<std::string, std::string> Reader::string()
{
    ++index_;  // the opening quote
    std::string out;
    while (true) {
        if (index_ == text_.size())
            return std::unexpected(fault("EOF while parsing a string"));
        char c = text_[index_];
        if (c == '"') {
            ++index_;
            if (!text::is_valid_utf8(out))
                return std::unexpected(fault("invalid unicode code point"));
            return out;
        }
        if (c == '\\') {
            ++index_;
            if (auto ok = escape(out); !ok)
                return std::unexpected(ok.error());
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            ++index_;
            return std::unexpected(fault("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        out += c;
        ++index_;
    }
}

std::expected<unsigned, std::string> Reader::hex_escape()
{
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return std::unexpected(fault("EOF while parsing a string"));
    }
    unsigned value = 0;
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
        int digit = text::hex_digit_value(text_[index_ + i]);
        valid = valid && digit >= 0;
        value = value << 4 | static_cast<unsigned>(digit < 0 ? 0 : digit);
    }
    index_ += 4;
    if (!valid)
        return std::unexpected(fault("invalid escape"));
    return value;
}

std::expected<void, std::string> Reader::escape(std::string& out)
{
    if (index_ == text_.size())
        return std::unexpected(fault("EOF while parsing a string"));
    char c = text_[index_++];
    switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(fault("invalid escape"));
    }
    auto unit = hex_escape();
    if (!unit)
        return std::unexpected(unit.error());
    // A trailing surrogate cannot come first; a leading one needs its trailing half right after it.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF)
        return std::unexpected(fault("lone leading surrogate in hex escape"));
    if (*unit < 0xD800 || *unit > 0xDBFF) {
        append_utf8(out, *unit);
        return {};
    }
    for (char expected : {'\\', 'u'}) {
        if (index_ == text_.size())
            return std::unexpected(fault("EOF while parsing a string"));
        bool matches = text_[index_] == expected;
        ++index_;
        if (!matches)
            return std::unexpected(fault("unexpected end of hex escape"));
    }
    auto trailing = hex_escape();
    if (!trailing)
        return std::unexpected(trailing.error());
    if (*trailing < 0xDC00 || *trailing > 0xDFFF)
        return std::unexpected(fault("lone leading surrogate in hex escape"));
    append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10 | (*trailing - 0xDC00)));
    return {};
}

std::expected<bool, std::string> Reader::next_member(bool& first)
{
    auto next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing an object"));
    if (*next == '}')
        return false;
    if (first) {
        first = false;
    } else if (*next == ',') {
        ++index_;
        next = peek_token();
        if (!next)
            return std::unexpected(fault_at_peek("EOF while parsing a value"));
    } else {
        return std::unexpected(fault_at_peek("expected `,` or `}`"));
    }
    if (*next == '"')
        return true;
    if (*next == '}')
        return std::unexpected(fault_at_peek("trailing comma"));
    return std::unexpected(fault_at_peek("key must be a string"));
}

std::expected<void, std::string> Reader::member_colon()
{
    auto next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing an object"));
    if (*next != ':')
        return std::unexpected(fault_at_peek("expected `:`"));
    ++index_;
    return {};
}

std::expected<void, std::string> Reader::close_object()
{
    auto next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing an object"));
    if (*next == '}') {
        ++index_;
        return {};
    }
    if (*next == ',')
        return std::unexpected(fault_at_peek("trailing comma"));
    return std::unexpected(fault_at_peek("trailing characters"));
}

std::expected<bool, std::string> Reader::next_element(bool& first)
{
    auto next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing a list"));
    if (*next == ']')
        return false;
    if (first) {
        first = false;
        return true;
    }
    if (*next != ',')
        return std::unexpected(fault_at_peek("expected `,` or `]`"));
    ++index_;
    next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing a value"));
    if (*next == ']')
        return std::unexpected(fault_at_peek("trailing comma"));
    return true;
}

std::expected<void, std::string> Reader::close_array()
{
    auto next = peek_token();
    if (!next)
        return std::unexpected(fault_at_peek("EOF while parsing a list"));
    if (*next == ']') {
        ++index_;
        return {};
    }
    if (*next == ',') {
        ++index_;
        auto after = peek_token();
        if (after && *after == ']')
            return std::unexpected(fault_at_peek("trailing comma"));
        return std::unexpected(fault_at_peek("trailing characters"));
    }
    return std::unexpected(fault_at_peek("trailing characters"));
}

std::expected<void, std::string> Reader::finish()
{
    if (peek_token())
        return std::unexpected(fault_at_peek("trailing characters"));
    return {};
}

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text)
{
    Reader reader(text);
    auto value = reader.value();
    if (!value)
        return value;
    if (auto end = reader.finish(); !end)
        return std::unexpected(end.error());
    return value;
}

} // namespace varno::json
