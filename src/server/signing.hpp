// Request signing: the header set that proves a request comes from the launcher (user agent, timestamp
// and an HMAC-SHA256 signature over both under the shared secret, plus the player's bearer token), the
// timestamp rule, and the two compiled-in values the request layer rests on. Neither the secret nor the
// base address is kept in plain form: each use rebuilds it from its disguised form and lets it go.
#pragma once

#include "core/app_state.hpp"
#include "core/settings.hpp"
#include "platform/crypto.hpp"
#include "platform/http_request.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varno::server {

inline constexpr std::string_view user_agent = "VarnoLauncher/1.0.4 (Windows)";
inline constexpr std::size_t signing_secret_size = 64;

// The API's base address, rebuilt for this one use.
std::string server_base_address(const core::Settings& settings);
// The base address directly followed by the path (every path begins with "/").
std::string api_address(const core::Settings& settings, std::string_view path);

// Runs `use` with the signing secret rebuilt into a fresh buffer, which is zeroed before it is let go.
template<class Use>
auto with_signing_secret(const core::Settings& settings, Use use)
{
    struct Buffer {
        std::array<std::uint8_t, signing_secret_size> bytes{};
        ~Buffer() { crypto::secure_zero(bytes); }
    } secret;
    settings.signing_secret.reveal_into(secret.bytes);
    return use(std::span<const std::uint8_t, signing_secret_size>(secret.bytes));
}

// Whole Unix seconds as decimal text, "0" for a clock before 1970.
std::string request_timestamp();
std::string timestamp_text(std::chrono::system_clock::time_point now);

// 64 lowercase hexadecimal digits: HMAC-SHA256 of "{user agent}:{timestamp}" under the secret.
std::string request_signature(const core::Settings& settings, std::string_view timestamp);

enum class Encrypted { No, Yes };

// In order: User-Agent, X-Varno-Timestamp, X-Varno-Signature; with Encrypted::Yes X-Varno-Encrypted "1"
// and Content-Type "application/json"; then Authorization "Bearer {token}" while the session holds a
// token and that value is visible ASCII or tab only. Without a timestamp, the current one is taken.
http::Headers signed_headers(core::AppState& state, std::optional<std::string> timestamp, Encrypted encrypted);

} // namespace varno::server
