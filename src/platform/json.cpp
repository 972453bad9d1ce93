// The type-error wording follows the reader that the page's bridge reports with: a found value's kind,
// with the value itself for scalars, and what was expected.
#include "platform/json.hpp"

namespace varno::json {

std::string unexpected_kind(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
        return "string " + compact(value);
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + unexpected_kind(value) + ", expected " + std::string(expected);
}

} // namespace varno::json
