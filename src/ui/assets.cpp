// The asset table holds one page, compressed at build time (cmake/Assets.cmake).
#include "ui/assets.hpp"

#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>

namespace varno::ui::generated {
extern const std::uint8_t index_html_br[];
extern const std::size_t index_html_br_size;
extern const std::size_t index_html_size;
} // namespace varno::ui::generated

namespace varno::ui {

shell::Asset index_asset()
{
    return {"/index.html", "text/html", generated::index_html_br, generated::index_html_br_size,
        generated::index_html_size};
}

std::expected<std::string, std::string> asset_text(const shell::Asset& asset)
{
    std::string text(asset.plain_size, '\0');
    std::size_t size = text.size();
    auto result = BrotliDecoderDecompress(
        asset.brotli_size, asset.brotli_bytes, &size, reinterpret_cast<std::uint8_t*>(text.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size)
        return std::unexpected("asset " + asset.key + " cannot be decompressed");
    return text;
}

} // namespace varno::ui
