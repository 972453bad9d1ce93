// The archive code's error texts. Each reason is written once, at the place that detects it; these
// helpers only put the fixed prefixes in front.
#pragma once

#include <string>
#include <string_view>

namespace varno::zip {

inline constexpr std::string_view io_error_text = "i/o error";
inline constexpr std::string_view wrong_password_text = "provided password is incorrect";

inline std::string invalid_archive(std::string_view reason)
{
    return "invalid Zip archive: " + std::string(reason);
}

inline std::string unsupported_archive(std::string_view feature)
{
    return "unsupported Zip archive: " + std::string(feature);
}

inline std::string io_error() { return std::string(io_error_text); }

} // namespace varno::zip
