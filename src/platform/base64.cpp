// Our own Base64, because the texts of its decoding errors and the order in which faults are found are
// fixed: the input is read as complete quads followed by one final group of at most four symbols, and
// the first fault met in that reading is the one reported.
#include "platform/base64.hpp"

#include <array>

namespace varno::base64 {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xFF;
constexpr char pad = '=';

constexpr std::array<std::uint8_t, 256> decode_table = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(invalid);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

std::uint8_t morsel_of(char symbol)
{
    return decode_table[static_cast<unsigned char>(symbol)];
}

std::string invalid_symbol(std::size_t offset, char symbol)
{
    return "Invalid symbol " + std::to_string(static_cast<unsigned char>(symbol)) + ", offset "
        + std::to_string(offset) + ".";
}

} // namespace

std::string encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += "==";
    } else if (rest == 2) {
        std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8;
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += pad;
    }
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text)
{
    const std::size_t remainder = text.size() % 4;
    // A lone trailing symbol that is not even in the alphabet (often a stray line end) is a better
    // thing to report than the length.
    if (remainder == 1) {
        char last = text.back();
        if (last != pad && morsel_of(last) == invalid)
            return std::unexpected(invalid_symbol(text.size() - 1, last));
    }

    // Every quad but the last is plain data; the last group (a full quad when the length is a multiple
    // of four) may carry padding.
    std::size_t body_end = text.size() - remainder;
    if (remainder == 0 && body_end >= 4)
        body_end -= 4;

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t i = 0; i < body_end; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t morsel = morsel_of(text[i + k]);
            if (morsel == invalid)
                return std::unexpected(invalid_symbol(i + k, text[i + k]));
            group = group << 6 | morsel;
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }

    // The final group.
    std::array<std::uint8_t, 4> morsels{};
    std::size_t morsel_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    char last_symbol = 0;
    for (std::size_t k = 0; body_end + k < text.size(); ++k) {
        char symbol = text[body_end + k];
        if (symbol == pad) {
            // Padding may only follow two or three symbols of the group.
            if (k < 2)
                return std::unexpected(invalid_symbol(body_end + k, symbol));
            if (padding_count == 0)
                first_padding = k;
            ++padding_count;
            continue;
        }
        // Data after padding: the first padding symbol is the fault.
        if (padding_count > 0)
            return std::unexpected(invalid_symbol(body_end + first_padding, pad));
        std::uint8_t morsel = morsel_of(symbol);
        if (morsel == invalid)
            return std::unexpected(invalid_symbol(body_end + k, symbol));
        last_symbol = symbol;
        morsels[morsel_count++] = morsel;
    }

    if (!text.empty() && morsel_count < 2)
        return std::unexpected("Invalid input length: " + std::to_string(body_end + morsel_count));
    if ((padding_count + morsel_count) % 4 != 0)
        return std::unexpected(std::string("Invalid padding"));

    std::size_t byte_count = morsel_count * 6 / 8;
    std::uint32_t group = std::uint32_t(morsels[0]) << 26 | std::uint32_t(morsels[1]) << 20
        | std::uint32_t(morsels[2]) << 14 | std::uint32_t(morsels[3]) << 8;
    // Bits of the last symbol that carry no data must be zero (canonical encoding).
    std::uint32_t unused = ~std::uint32_t(0) >> (byte_count * 8);
    if ((group & unused) != 0) {
        return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned char>(last_symbol))
            + ", offset " + std::to_string(body_end + morsel_count - 1) + ".");
    }
    for (std::size_t k = 0; k < byte_count; ++k)
        out.push_back(static_cast<std::uint8_t>(group >> (24 - 8 * k)));
    return out;
}

} // namespace varno::base64
