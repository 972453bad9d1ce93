// Fills the shell context: window geometry and colour, the web view's one extra browser argument, the
// Brotli-compressed page from the generated asset table, the capability of the main window, and the
// default window icon, a flame drawn procedurally in the page's violet gradient.
#include "ui/shell_config.hpp"

#include "build_settings.hpp"
#include "ui/assets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varno::ui {
namespace {

constexpr int icon_size = 128;

shell::WindowSettings main_window()
{
    shell::WindowSettings window;
    window.label = "main";
    window.title = "VARNO";
    window.url = "index.html";
    window.width = 1160;
    window.height = 720;
    window.min_width = 940;
    window.min_height = 600;
    window.decorations = false;
    window.resizable = true;
    window.background_color = {0x0A, 0x06, 0x14, 0xFF};
    window.browser_arguments = {"--no-proxy-server"};
    return window;
}

shell::Capability main_capability()
{
    return {
        .identifier = "default",
        .windows = {"main"},
        .permissions = {"core:default", "core:window:allow-close", "core:window:allow-minimize",
            "core:window:allow-maximize", "core:window:allow-unmaximize", "core:window:allow-start-dragging"},
    };
}

// Horizontal extent of the flame at height t (0 at the tip, 1 at the base): a pointed top that
// swells and closes in a round base, its axis leaning right towards the tip like a flickering flame.
struct Slice {
    double centre;
    double half_width;
};

Slice outer_slice(double t)
{
    double half_width = 0.62 * std::pow(t, 0.85) * std::sqrt(std::max(0.0, 1.0 - t));
    double centre = 0.5 + 0.12 * std::sin(std::numbers::pi * (1.0 - t)) * (1.0 - t);
    return {centre, half_width};
}

Slice inner_slice(double t)
{
    double half_width = 0.30 * std::pow(t, 0.9) * std::sqrt(std::max(0.0, 1.0 - t));
    double centre = 0.5 - 0.03 * std::sin(std::numbers::pi * (1.0 - t));
    return {centre, half_width};
}

bool inside(double x, double y, double top, double bottom, Slice (*slice)(double))
{
    if (y < top || y > bottom)
        return false;
    Slice s = slice((y - top) / (bottom - top));
    return std::abs(x - s.centre) <= s.half_width;
}

std::uint8_t mix(std::uint8_t from, std::uint8_t to, double amount)
{
    return static_cast<std::uint8_t>(std::lround(from + (to - from) * amount));
}

} // namespace

shell::Icon draw_flame_icon(int size)
{
    // #A855F7 at the top left to #6D28D9 at the bottom right, the logo's gradient; the inner tongue
    // is the page's light text colour #F8FAFC.
    constexpr shell::Rgba gradient_from{0xA8, 0x55, 0xF7, 0xFF};
    constexpr shell::Rgba gradient_to{0x6D, 0x28, 0xD9, 0xFF};
    constexpr shell::Rgba core{0xF8, 0xFA, 0xFC, 0xFF};
    constexpr int samples = 4;  // per axis, for anti-aliased edges

    shell::Icon icon{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            int outer_hits = 0;
            int inner_hits = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    double x = (px + (sx + 0.5) / samples) / size;
                    double y = (py + (sy + 0.5) / samples) / size;
                    if (!inside(x, y, 0.06, 0.95, outer_slice))
                        continue;
                    ++outer_hits;
                    if (inside(x, y, 0.42, 0.88, inner_slice))
                        ++inner_hits;
                }
            }
            if (outer_hits == 0)
                continue;
            double along = (static_cast<double>(px) + py) / (2.0 * (size - 1));
            shell::Rgba base{mix(gradient_from.red, gradient_to.red, along),
                mix(gradient_from.green, gradient_to.green, along), mix(gradient_from.blue, gradient_to.blue, along),
                0xFF};
            double core_share = static_cast<double>(inner_hits) / outer_hits;
            auto* pixel = &icon.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            pixel[0] = mix(base.red, core.red, core_share);
            pixel[1] = mix(base.green, core.green, core_share);
            pixel[2] = mix(base.blue, core.blue, core_share);
            pixel[3] = static_cast<std::uint8_t>(outer_hits * 255 / (samples * samples));
        }
    }
    return icon;
}

shell::ShellContext build_app_context()
{
    shell::ShellContext context;
    context.product_name = "VARNO";
    context.version = {1, 0, 4};
    context.identifier = build::app_identifier;
    context.author = "VARNO";
    context.description = "VARNO Game Launcher";
    context.package_name = "varno-launcher";
    context.windows = {main_window()};
    context.default_icon = draw_flame_icon(icon_size);
    context.assets = {index_asset()};
    context.with_global_api = true;
    context.capabilities = {main_capability()};
    return context;
}

} // namespace varno::ui
