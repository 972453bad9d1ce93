// Unpacking a downloaded game package into its game folder: extraction, deleting the package, and
// moving the content of a package's single top folder up into the game folder.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/zip/reader.hpp"

namespace varno::library {

// Extracts `package` into `game_folder` (the archive texts of varno::zip::extract_zip), deletes the
// package (a failure is ignored), then flattens when the package's own top level, "__MACOSX" left
// out, is exactly one folder that stands in the game folder as a real folder. Flattening replaces
// what stands at each target, so an update over an earlier version is flattened like a first
// installation. Its failures (listing the top folder, moving an entry) are the operating system's
// "{message} (os error {n})".
std::expected<void, std::string> unpack_package(const std::filesystem::path& package, const std::filesystem::path& game_folder);

// The top level of a folder: one path per entry that could be read, without the entries named
// exactly "__MACOSX", in the listing's order. Listing failure: the operating system's text.
std::expected<std::vector<std::filesystem::path>, std::string> top_level_entries(const std::filesystem::path& folder);

struct TopLevelName {
    std::string name;
    bool folder; // something in the package lies below it, or it is a folder entry
};

// The distinct first parts of the entries' paths, in archive order, without "__MACOSX".
std::vector<TopLevelName> package_top_level(std::span<const zip::ZipEntry> entries);

} // namespace varno::library
