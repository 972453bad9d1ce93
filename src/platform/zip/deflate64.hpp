// Deflate64 ("enhanced deflate", ZIP method 9): Deflate with a 64 KiB window, length code 285 taking
// 16 extra bits on base 3, and distance codes 30 and 31 (bases 32769 and 49153, 14 extra bits).
// zlib does not decode it, so this is our own inflater.
#pragma once

#include <expected>
#include <string>

#include "platform/zip/archive_file.hpp"
#include "platform/zip/reader.hpp"

namespace varno::zip {

// Corrupt or truncated data is "i/o error"; the sink's own errors come back unchanged.
std::expected<void, std::string> inflate64(EntryDataSource& source, const EntrySink& sink);

} // namespace varno::zip
