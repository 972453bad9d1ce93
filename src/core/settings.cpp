// Settings from the generated build header, or from plain values for devhost and tests.
#include "core/settings.hpp"

#include "build_settings.hpp"
#include "platform/text.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace varno::core {

DisguisedBytes DisguisedBytes::disguise(std::span<const std::uint8_t> plain)
{
    DisguisedBytes result;
    result.mask.resize(plain.size());
    result.masked.resize(plain.size());
    if (!plain.empty() && RAND_bytes(result.mask.data(), static_cast<int>(plain.size())) != 1) {
        // Without a random mask the value is still not kept in plain form; a fixed pattern will do.
        for (std::size_t i = 0; i < plain.size(); ++i)
            result.mask[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 73));
    }
    for (std::size_t i = 0; i < plain.size(); ++i)
        result.masked[i] = plain[i] ^ result.mask[i];
    return result;
}

void DisguisedBytes::reveal_into(std::span<std::uint8_t> out) const
{
    for (std::size_t i = 0; i < masked.size() && i < out.size(); ++i)
        out[i] = masked[i] ^ mask[i];
}

namespace {

std::filesystem::path default_games_root()
{
    if (*build::games_root)
        return build::games_root;
    // The user's home from the password database: the product reads no environment variable.
    std::string home = "/";
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    return std::filesystem::path(home) / "VarnoGames";
}

std::optional<std::vector<std::uint8_t>> hex_bytes(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = text::hex_digit_value(hex[i]);
        int low = text::hex_digit_value(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace

Settings compiled_settings()
{
    Settings settings;
    settings.signing_secret.masked.assign(build::signing_secret_masked.begin(), build::signing_secret_masked.end());
    settings.signing_secret.mask.assign(build::signing_secret_mask.begin(), build::signing_secret_mask.end());
    settings.server_base.masked.assign(std::begin(build::server_base_masked), std::end(build::server_base_masked));
    settings.server_base.mask.assign(std::begin(build::server_base_mask), std::end(build::server_base_mask));
    settings.games_root = default_games_root();
    return settings;
}

std::expected<Settings, std::string> settings_from(std::string_view server_base, std::string_view secret_hex,
    std::filesystem::path games_root)
{
    auto secret = hex_bytes(secret_hex);
    if (!secret || secret->size() != 64)
        return std::unexpected(std::string("the signing secret must be 128 hexadecimal digits"));
    Settings settings;
    settings.signing_secret = DisguisedBytes::disguise(*secret);
    std::fill(secret->begin(), secret->end(), 0);
    auto base = std::span(reinterpret_cast<const std::uint8_t*>(server_base.data()), server_base.size());
    settings.server_base = DisguisedBytes::disguise(base);
    settings.games_root = std::move(games_root);
    return settings;
}

} // namespace varno::core
