// The signature's key is exactly one SHA-256 block (64 bytes), so HMAC uses it as it stands. The
// session's lock is held only to copy the token.
#include "server/signing.hpp"

#include <algorithm>
#include <vector>

namespace varno::server {

std::string server_base_address(const core::Settings& settings)
{
    std::vector<std::uint8_t> plain(settings.server_base.size());
    settings.server_base.reveal_into(plain);
    std::string address(plain.begin(), plain.end());
    crypto::secure_zero(plain);
    return address;
}

std::string api_address(const core::Settings& settings, std::string_view path)
{
    return server_base_address(settings) + std::string(path);
}

std::string timestamp_text(std::chrono::system_clock::time_point now)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(std::max<decltype(seconds)>(seconds, 0));
}

std::string request_timestamp()
{
    return timestamp_text(std::chrono::system_clock::now());
}

std::string request_signature(const core::Settings& settings, std::string_view timestamp)
{
    std::string message = std::string(user_agent) + ":" + std::string(timestamp);
    return with_signing_secret(settings, [&](std::span<const std::uint8_t, signing_secret_size> secret) {
        auto mac = crypto::hmac_sha256(secret, crypto::bytes_of(message));
        std::string text = crypto::hex_lower(mac);
        crypto::secure_zero(mac);
        return text;
    });
}

http::Headers signed_headers(core::AppState& state, std::optional<std::string> timestamp, Encrypted encrypted)
{
    std::string stamp = timestamp ? std::move(*timestamp) : request_timestamp();
    http::Headers headers;
    headers.push_back({"User-Agent", std::string(user_agent)});
    headers.push_back({"X-Varno-Timestamp", stamp});
    headers.push_back({"X-Varno-Signature", request_signature(state.settings, stamp)});
    if (encrypted == Encrypted::Yes) {
        headers.push_back({"X-Varno-Encrypted", "1"});
        headers.push_back({"Content-Type", "application/json"});
    }

    std::optional<std::string> authorization;
    {
        std::lock_guard lock(state.session.mutex);
        if (state.session.value.access_token)
            authorization = "Bearer " + *state.session.value.access_token;
    }
    // A value that is not valid header text is left out without a word: the server then decides.
    if (authorization && http::is_header_text(*authorization))
        headers.push_back({"Authorization", std::move(*authorization)});
    return headers;
}

} // namespace varno::server
