// JSON helpers shared by every layer: compact writing and the reader's wording for a value of the
// wrong type ("invalid type: integer `5`, expected a string").
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace varno::json {

// The kind of value found, as the reader's type error names it: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string unexpected_kind(const nlohmann::json& value);

// "invalid type: {kind}, expected {expected}"
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Compact text; invalid UTF-8 cannot reach here (every string came through the strict reader or is
// our own), but is replaced rather than thrown on, so writing never fails.
template<class Json>
std::string compact(const Json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace varno::json
