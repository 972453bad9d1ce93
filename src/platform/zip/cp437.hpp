// Decoding of IBM code page 437 text into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace varno::zip {

// Every byte maps to one character, so this never fails.
std::string cp437_to_utf8(std::string_view bytes);

} // namespace varno::zip
