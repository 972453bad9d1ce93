// The compiled-in shell configuration: every value that sets the launcher's window and page apart from
// the shell's defaults, the asset table, the capability, and the drawn window icon.
#include "platform/shell/assets.hpp"
#include "ui/shell_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using namespace varno;

TEST(ShellConfig, ProductAndWindow)
{
    shell::ShellContext context = ui::build_app_context();
    EXPECT_EQ(context.product_name, "VARNO");
    EXPECT_EQ(context.version.major, 1);
    EXPECT_EQ(context.version.minor, 0);
    EXPECT_EQ(context.version.patch, 4);
    EXPECT_EQ(context.identifier.size(), 17u);
    EXPECT_NE(context.identifier.find("varno"), std::string::npos);
    EXPECT_EQ(context.author, "VARNO");
    EXPECT_EQ(context.description, "VARNO Game Launcher");
    EXPECT_EQ(context.package_name, "varno-launcher");
    EXPECT_TRUE(context.with_global_api);

    ASSERT_EQ(context.windows.size(), 1u);
    const shell::WindowSettings& window = context.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "VARNO");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.width, 1160);
    EXPECT_EQ(window.height, 720);
    EXPECT_EQ(window.min_width, 940);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_FALSE(window.decorations);
    EXPECT_TRUE(window.resizable);
    EXPECT_FALSE(window.maximized);
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focus);
    EXPECT_EQ(window.background_color.red, 0x0A);
    EXPECT_EQ(window.background_color.green, 0x06);
    EXPECT_EQ(window.background_color.blue, 0x14);
    EXPECT_EQ(window.background_color.alpha, 0xFF);
    EXPECT_EQ(window.browser_arguments, std::vector<std::string>{"--no-proxy-server"});
}

TEST(ShellConfig, AssetTableHoldsOnlyThePage)
{
    shell::ShellContext context = ui::build_app_context();
    ASSERT_EQ(context.assets.size(), 1u);
    const shell::Asset& page = context.assets.front();
    EXPECT_EQ(page.key, "/index.html");
    EXPECT_LT(page.brotli_size, page.plain_size);

    std::ifstream source(std::string(VARNO_TEST_FIXTURES) + "/../../src/ui/index.html", std::ios::binary);
    std::string expected{std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(expected.empty());
    auto plain = shell::decompress_asset(page);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_EQ(*plain, expected);

    EXPECT_TRUE(shell::find_asset(context.assets, "/index.html").has_value());
    EXPECT_FALSE(shell::find_asset(context.assets, "index.html").has_value());
    EXPECT_FALSE(shell::find_asset(context.assets, "/").has_value());
}

TEST(ShellConfig, CorruptAssetIsRefused)
{
    shell::Asset page = ui::build_app_context().assets.front();
    std::vector<std::uint8_t> damaged(page.brotli_bytes, page.brotli_bytes + page.brotli_size);
    damaged.resize(damaged.size() / 2);
    page.brotli_bytes = damaged.data();
    page.brotli_size = damaged.size();
    auto plain = shell::decompress_asset(page);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), "asset /index.html cannot be decompressed");
}

TEST(ShellConfig, CapabilityGrantsTheWindowOperations)
{
    shell::ShellContext context = ui::build_app_context();
    ASSERT_EQ(context.capabilities.size(), 1u);
    const shell::Capability& capability = context.capabilities.front();
    EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
    for (std::string permission : {"core:default", "core:window:allow-close", "core:window:allow-minimize",
             "core:window:allow-maximize", "core:window:allow-unmaximize", "core:window:allow-start-dragging"}) {
        EXPECT_NE(std::find(capability.permissions.begin(), capability.permissions.end(), permission),
            capability.permissions.end())
            << permission;
    }
}

TEST(ShellConfig, FlameIconIsAnAntialiasedGlyph)
{
    shell::Icon icon = ui::build_app_context().default_icon.value();
    ASSERT_GT(icon.width, 0);
    EXPECT_EQ(icon.width, icon.height);
    ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);

    int transparent = 0, opaque = 0, partial = 0;
    for (std::size_t i = 3; i < icon.rgba.size(); i += 4) {
        std::uint8_t alpha = icon.rgba[i];
        (alpha == 0 ? transparent : alpha == 255 ? opaque : partial)++;
    }
    // A glyph on a clear ground with soft edges, not a filled square or an empty image.
    EXPECT_GT(transparent, icon.width * icon.height / 4);
    EXPECT_GT(opaque, icon.width * icon.height / 8);
    EXPECT_GT(partial, icon.width);

    // The corners are clear; the body, just above the middle of the base, is the violet gradient.
    auto at = [&](int x, int y) { return &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_EQ(at(icon.width - 1, icon.height - 1)[3], 0);
    const std::uint8_t* body = at(icon.width / 3, icon.height * 3 / 4);
    EXPECT_EQ(body[3], 255);
    EXPECT_GT(body[2], body[1]);  // violet: blue above green
    EXPECT_GT(body[0], body[1]);  // and red above green
}

} // namespace
