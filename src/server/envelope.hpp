// The cipher envelope of the encrypted exchange: {"v":1,"n":nonce,"d":ciphertext and tag}, both in
// Base64, sealed with AES-256-GCM under the SHA-256 digest of the signing secret. The key is derived
// anew for each use; every copy is zeroed once the sealing or opening is done.
#pragma once

#include "core/settings.hpp"
#include "platform/crypto.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace varno::server {

using EnvelopeKey = std::array<std::uint8_t, crypto::aes_key_size>;

// The caller zeroes its copy after use.
EnvelopeKey envelope_key(const core::Settings& settings);

struct CipherEnvelope {
    std::uint8_t v = 1;
    std::string n;  // Base64 of the 12-byte nonce
    std::string d;  // Base64 of ciphertext followed by the 16-byte tag
};

// The written form: exactly the members v, n, d in this order, no whitespace.
std::string envelope_text(const CipherEnvelope& envelope);

// The read form: an object with the three members in any order (others ignored, none twice) or an
// array [v, n, d]; "v" must be an integer from 0 to 255. The error is the reader's description.
std::expected<CipherEnvelope, std::string> read_cipher_envelope(std::string_view text);

// Seals `plaintext` under `key` and `nonce` with `associated_data`; gives the envelope text, or
// "Titkosítási hiba: {}" with the cipher's text.
std::expected<std::string, std::string> seal_envelope(const EnvelopeKey& key,
    std::span<const std::uint8_t, crypto::gcm_nonce_size> nonce, std::string_view associated_data,
    std::string_view plaintext);

} // namespace varno::server
