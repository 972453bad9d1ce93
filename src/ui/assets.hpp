// The embedded page: the Brotli-compressed asset table entry and its decompressed text.
#pragma once

#include "platform/shell/context.hpp"


namespace varno::ui {

shell::Asset index_asset();

} // namespace varno::ui
