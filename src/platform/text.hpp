// Small text helpers that more than one layer needs.
#pragma once

#include <string>
#include <string_view>

namespace varno::text {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per maximal bad subpart).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

} // namespace varno::text
