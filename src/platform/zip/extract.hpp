// Safe extraction of a whole archive into a folder. Every output path is built part by part under the
// target folder's canonical path without ever following a link, so no entry can write outside it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/zip/reader.hpp"

namespace varno::zip {

// Opens `archive` and extracts every entry, in central-directory order, into `target` (created with
// its parents). The first failure stops; entries before it stay, nothing is rolled back.
// Texts: "{message} (os error {n})" when the archive cannot be opened; "i/o error";
// "invalid Zip archive: {reason}"; "unsupported Zip archive: {feature}"; "provided password is incorrect".
std::expected<void, std::string> extract_zip(const std::filesystem::path& archive, const std::filesystem::path& target);

// The same over an archive that is already open.
std::expected<void, std::string> extract_all(ZipReader& reader, const std::filesystem::path& target);

} // namespace varno::zip
