// What the shell is built from: the window, the embedded assets, the icon and the page's rights. Filled
// once by ui/shell_config (build_app_context) and owned by the shell afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varno::shell {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

struct WindowSettings {
    std::string label = "main";
    std::string title;
    std::string url = "index.html";
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool decorations = true;
    bool resizable = true;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    Rgba background_color{255, 255, 255, 255};
    // Stands in for the web view's extra browser arguments; the only one the launcher sets is
    // "--no-proxy-server", which the WebKit shell maps to its no-proxy network setting.
    std::vector<std::string> browser_arguments;
};

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct Asset {
    std::string key;  // "/index.html"
    std::string mime_type;
    const std::uint8_t* brotli_bytes = nullptr;
    std::size_t brotli_size = 0;
    std::size_t plain_size = 0;
};

struct SemanticVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

struct ShellContext {
    std::string product_name;
    SemanticVersion version;
    std::string identifier;
    std::string author;
    std::string description;
    std::string package_name;
    std::vector<WindowSettings> windows;
    std::optional<Icon> default_icon;
    std::vector<Asset> assets;
    bool with_global_api = true;
    std::vector<Capability> capabilities;
};

} // namespace varno::shell
