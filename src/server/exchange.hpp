// The encrypted exchange: every JSON request to the server API. encrypted_post seals its body in a
// cipher envelope bound to the request's timestamp; encrypted_get sends no body. Both send the signed
// headers, read the whole answer within the caller's time limit, open it when the server marks it
// encrypted, and give the status with the parsed body. Neither judges the status.
#pragma once

#include "core/app_state.hpp"
#include "core/settings.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace varno::server {

struct ApiResponse {
    std::uint16_t status = 0;
    nlohmann::json body;
};

std::expected<ApiResponse, std::string> encrypted_post(core::AppState& state, std::string_view address,
    const nlohmann::json& body, std::chrono::seconds time_limit);

std::expected<ApiResponse, std::string> encrypted_get(
    core::AppState& state, std::string_view address, std::chrono::seconds time_limit);

// "Válasz visszafejtése sikertelen (érvénytelen kulcs vagy AAD)."
std::string_view decrypt_failure_text();

// The answer's body as a JSON value: an envelope when `encrypted` is exactly "1" (opened with
// `response_timestamp` as associated data), a plain JSON text otherwise.
std::expected<nlohmann::json, std::string> decrypt_response(const core::Settings& settings,
    std::optional<std::string_view> encrypted, std::string_view response_timestamp, std::string_view body);

} // namespace varno::server
