// The embedded page: the Brotli-compressed asset table entry and its decompressed text.
#pragma once

#include "platform/shell/context.hpp"

#include <expected>
#include <string>

namespace varno::ui {

shell::Asset index_asset();

// Decompresses an asset-table entry.
std::expected<std::string, std::string> asset_text(const shell::Asset& asset);

} // namespace varno::ui
