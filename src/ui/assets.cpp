// The asset table holds one page, compressed at build time (cmake/Assets.cmake).
#include "ui/assets.hpp"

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

} // namespace varno::ui
