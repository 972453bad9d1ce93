// The cryptographic primitives of the request layer, over OpenSSL: AES-256-GCM with a 96-bit nonce and
// a 128-bit tag appended to the ciphertext, SHA-256, HMAC-SHA256, a secure random source and zeroing
// that the compiler may not remove.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno::crypto {

inline constexpr std::size_t aes_key_size = 32;
inline constexpr std::size_t gcm_nonce_size = 12;
inline constexpr std::size_t gcm_tag_size = 16;

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::span<const std::uint8_t> data);
Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Fills `out` from the operating system's secure generator; false when it cannot.
bool secure_random(std::span<std::uint8_t> out);

void secure_zero(std::span<std::uint8_t> bytes);

// Ciphertext followed by the tag; the error is the cipher's own text.
std::expected<std::vector<std::uint8_t>, std::string> aes_gcm_seal(std::span<const std::uint8_t, aes_key_size> key,
    std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> plaintext);

// Gives the plaintext, or nothing when `sealed` is shorter than a tag or the tag does not match (the
// tag is compared in constant time by the cipher).
std::optional<std::vector<std::uint8_t>> aes_gcm_open(std::span<const std::uint8_t, aes_key_size> key,
    std::span<const std::uint8_t, gcm_nonce_size> nonce, std::span<const std::uint8_t> associated_data,
    std::span<const std::uint8_t> sealed);

// Lowercase hexadecimal, high nibble first.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// The bytes of a text, for the functions above.
inline std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace varno::crypto
