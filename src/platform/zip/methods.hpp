// The compression methods the reader decodes: stored, Deflate (zlib), Deflate64 (our own inflater),
// BZIP2 (libbz2), LZMA (raw LZMA1 through liblzma), Zstandard (libzstd) and XZ (liblzma).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/zip/archive_file.hpp"
#include "platform/zip/reader.hpp"

namespace varno::zip {

struct Decoding {
    std::uint16_t method;
    std::uint16_t flags;
    std::uint64_t uncompressed_size;
};

bool method_supported(std::uint16_t method);

// Decodes everything `source` holds into `sink`, passing through `output` as the decoders' buffer.
// Corrupt or truncated data is "i/o error".
std::expected<void, std::string> decode(const Decoding& decoding, EntryDataSource& source, std::span<std::byte> output,
                                        const EntrySink& sink);

} // namespace varno::zip
