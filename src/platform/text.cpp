// UTF-8 validation after RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF. A bad
// sequence is replaced by its maximal valid prefix's worth of one U+FFFD, as the Unicode standard
// recommends for lossy decoding.
#include "platform/text.hpp"

#include <cstdint>

namespace varno::text {

namespace {

// Length of the well-formed sequence at `i`, or 0 with `bad` set to how many bytes to replace.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& bad)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    bad = 1;
    if (lead < 0x80)
        return 1;
    std::size_t need = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        std::uint8_t c = byte(i + k);
        std::uint8_t lo = k == 1 ? low : 0x80;
        std::uint8_t hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi)
            return 0;
        bad = k + 1;
    }
    return need + 1;
}

} // namespace

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        std::size_t length = sequence_length(bytes, i, bad);
        if (length) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            // `bad` counts the lead and the continuation bytes that were valid so far.
            i += bad;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad = 0;
        std::size_t length = sequence_length(bytes, i, bad);
        if (!length)
            return false;
        i += length;
    }
    return true;
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace varno::text
