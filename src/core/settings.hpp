// The compiled-in settings as one value. main builds it from the generated build header; tests and
// varno-devhost build it from their own arguments, so the same code runs against a temporary games root
// and a local server.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varno::core {

// Bytes kept XOR-masked, so the plain value exists only in the caller's buffer while it is used.
struct DisguisedBytes {
    std::vector<std::uint8_t> masked;
    std::vector<std::uint8_t> mask;

    static DisguisedBytes disguise(std::span<const std::uint8_t> plain);
    std::size_t size() const { return masked.size(); }
    // Writes the plain bytes into `out`, which must hold size() bytes; the caller zeroes it after use.
    void reveal_into(std::span<std::uint8_t> out) const;
};

struct Settings {
    DisguisedBytes server_base;     // text bytes, no trailing "/"
    DisguisedBytes signing_secret;  // 64 bytes
    std::filesystem::path games_root;
};

// The settings this binary was built with.
Settings compiled_settings();

// The parts of a settings value given in plain form (devhost, tests). Returns an error text for a
// secret that is not 128 hexadecimal digits.
std::expected<Settings, std::string> settings_from(std::string_view server_base, std::string_view secret_hex,
    std::filesystem::path games_root);

} // namespace varno::core
