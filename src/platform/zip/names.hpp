// Entry names: decoding the stored bytes to text, and turning a name into the parts of a relative
// path that cannot leave the folder it is joined onto.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::zip {

// UTF-8 when the language-encoding flag is set (ill-formed sequences become U+FFFD), else CP437.
std::string decode_entry_name(std::string_view raw, std::uint16_t flags);

// Splits at "/" and "\", drops "." and empty parts, lets ".." remove the part before it. A name
// holding NUL, starting with a root separator or a drive ("C:"), or climbing above its base has no
// path: nullopt. An empty vector is the base itself.
std::optional<std::vector<std::string>> entry_path_parts(std::string_view name);

// A folder entry's name ends with a separator.
bool names_folder(std::string_view name);

} // namespace varno::zip
