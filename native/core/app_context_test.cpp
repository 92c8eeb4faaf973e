/*
 * Checks the fixed application description, built with a made-up script hash and loopback rooms
 * and media addresses, and checks the icon conversion over a table of small pixel arrays.
 */
#include "core/app_context.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

TEST(AppContext, DescribesTheOneWindow) {
    const std::string hashes[] = {"'sha256-x'"};
    const AppContext context = app_context({{}, hashes}, "http://127.0.0.1:40001", "127.0.0.1:41234");
    EXPECT_EQ(context.product_name, "ruvo.");
    EXPECT_EQ(context.version, "1.0.1");
    EXPECT_EQ(context.identifier, "app.ruvo.desktop");
    EXPECT_EQ(context.window.label, "main");
    EXPECT_EQ(context.window.title, "ruvo.");
    EXPECT_EQ(context.window.first_address, "ruvo-app://localhost/index.html");
    EXPECT_EQ(std::pair(context.window.width, context.window.height), std::pair(1280, 760));
    EXPECT_EQ(std::pair(context.window.min_width, context.window.min_height), std::pair(720, 480));
    const Rgba bg = context.window.background;
    EXPECT_EQ((std::array{bg.r, bg.g, bg.b, bg.a}), (std::array<std::uint8_t, 4>{0x09, 0x0B, 0x12, 255}));
    EXPECT_TRUE(context.window.content_protection);
    EXPECT_TRUE(context.window.file_drop);
    EXPECT_FALSE(context.window.zoom_hotkeys);
    EXPECT_EQ(context.deep_link_scheme, "ruvo");
    EXPECT_EQ(context.product.description, "ruvo. \xE2\x80\x94 assistir junto, de perto");
    // 34 bytes: the dash takes three bytes in UTF-8, and the rest is 31 single-byte characters.
    EXPECT_EQ(context.product.description.size(), 34u);
    // Packs 1.0.1 as 1·100 + 0·10 + 1 = 101.
    EXPECT_EQ(context.product.version.major * 100 + context.product.version.minor * 10 + context.product.version.patch,
              101);
    // The media host appears as an http source just ahead of connect-src. The rooms server's http
    // address also shows up as a ws source.
    EXPECT_NE(context.csp.find("script-src 'self' 'sha256-x'; "), std::string::npos);
    EXPECT_NE(context.csp.find(" http://127.0.0.1:41234; connect-src "), std::string::npos);
    EXPECT_NE(context.csp.find(" ws://127.0.0.1:40001; "), std::string::npos) << context.csp;
}

struct IconCase {
    const char* what;
    std::vector<std::uint8_t> bgra;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> rgba;
};

TEST(IconRgba, SwapsBlueAndRedAndTakesAlphaFromTheMaskOnlyWithoutAlpha) {
    // Each case is one or two 4-byte pixels, and its expected alpha shows whether the mask was
    // used. With alpha 128 present, the mask is ignored. Otherwise a zero mask pixel gives 255 and
    // a nonzero one gives 0.
    const IconCase cases[] = {
        {"alpha present: mask ignored",
         {1, 2, 3, 128, 4, 5, 6, 0},
         {0, 0, 0, 0, 255, 255, 255, 255},
         {3, 2, 1, 128, 6, 5, 4, 0}},
        {"no alpha: 255 where the mask is 0",
         {1, 2, 3, 0, 4, 5, 6, 0},
         {0, 0, 0, 0, 255, 255, 255, 0},
         {3, 2, 1, 255, 6, 5, 4, 0}},
        {"shorter mask covers what it has", {1, 2, 3, 0, 4, 5, 6, 0}, {0, 0, 0, 0}, {3, 2, 1, 255, 6, 5, 4, 0}},
        {"no mask", {1, 2, 3, 0}, {}, {3, 2, 1, 0}},
        {"a partial pixel is dropped", {1, 2, 3, 0, 9}, {0, 0, 0, 0}, {3, 2, 1, 255}},
        {"empty", {}, {}, {}},
    };
    for (const IconCase& c : cases) EXPECT_EQ(icon_rgba(c.bgra, c.mask), c.rgba) << c.what;
}

}  // namespace
}  // namespace ruvo
