// Base64 with the standard alphabet of RFC 4648 and "=" padding. Decoding is strict: the padding must be
// exactly the canonical one and the unused low bits of the last symbol must be zero, so every byte
// string has exactly one accepted text. The decoder's texts are part of what the page may see.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// Errors: "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}." or "Invalid padding".
std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

} // namespace varno::base64
