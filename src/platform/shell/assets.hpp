// The asset table as the shell serves it: lookup by request path and Brotli decompression of the
// stored bytes. Header-only and toolkit-free, so a shell without a window can serve the same table.
// The page is decompressed per request: it is small, requested once per load, and keeping only the
// compressed table in memory is the point of compressing it.
#pragma once

#include "platform/shell/context.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::shell {

inline std::optional<const Asset*> find_asset(const std::vector<Asset>& assets, std::string_view path)
{
    auto found = std::find_if(assets.begin(), assets.end(), [&](const Asset& asset) { return asset.key == path; });
    if (found == assets.end())
        return std::nullopt;
    return &*found;
}

// The asset's original bytes; fails when the stored stream is corrupt or does not decode to exactly
// the recorded size.
inline std::expected<std::string, std::string> decompress_asset(const Asset& asset)
{
    std::string plain(asset.plain_size, '\0');
    std::size_t decoded_size = plain.size();
    auto result = BrotliDecoderDecompress(
        asset.brotli_size, asset.brotli_bytes, &decoded_size, reinterpret_cast<std::uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.plain_size)
        return std::unexpected("asset " + asset.key + " cannot be decompressed");
    return plain;
}

} // namespace varno::shell
