// The reader keeps every non-negative integer unsigned, so the signed range is checked here; numbers
// with a fraction or an exponent are doubles and never count as integers.
#include "server/answer_reading.hpp"

#include <limits>

namespace varno::server {

namespace {

const nlohmann::json* member(const nlohmann::json& answer, std::string_view key)
{
    if (!answer.is_object())
        return nullptr;
    auto found = answer.find(key);
    return found == answer.end() ? nullptr : &*found;
}

} // namespace

std::optional<std::string> text_member(const nlohmann::json& answer, std::string_view key)
{
    const nlohmann::json* value = member(answer, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> integer_member(const nlohmann::json& answer, std::string_view key)
{
    const nlohmann::json* value = member(answer, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<nlohmann::json> array_member(const nlohmann::json& answer, std::string_view key)
{
    const nlohmann::json* value = member(answer, key);
    if (!value || !value->is_array())
        return std::nullopt;
    return *value;
}

} // namespace varno::server
