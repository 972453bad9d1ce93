// How the native side reads the server's answers: a key counts only with the JSON type its use
// expects, and an answer that is not a JSON object has no keys at all. Anything else takes the
// caller's default.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varno::server {

// A JSON string.
std::optional<std::string> text_member(const nlohmann::json& answer, std::string_view key);

// A JSON number written as an integer within the signed 64-bit range.
std::optional<std::int64_t> integer_member(const nlohmann::json& answer, std::string_view key);

// A JSON array, as it stands.
std::optional<nlohmann::json> array_member(const nlohmann::json& answer, std::string_view key);

} // namespace varno::server
