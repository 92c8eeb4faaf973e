/*
 * Assembles the fixed description of the application and its window, and converts a window icon's
 * pixels into the order the toolkit takes. The page policy is built from the rooms server's hosts,
 * with the media host set afterwards, together with the embedded page's script hashes.
 */
#include "core/app_context.h"

#include <algorithm>

#include "core/csp.h"
#include "core/schemes.h"

namespace ruvo {

AppContext app_context(PageAssets assets, std::string_view rooms_url, const std::string& media_host) {
    CspHosts hosts = csp_hosts(rooms_url);
    // Set after csp_hosts, so the policy names this loopback media host, which is empty when none
    // runs.
    hosts.media_host = media_host;
    return AppContext{
        .product_name = "ruvo.",
        .version = "1.0.1",
        .identifier = kAppIdentifier,
        .window =
            WindowConfig{
                .label = "main",
                .title = "ruvo.",
                .first_address = kPageStartUrl,
                .width = 1280,
                .height = 760,
                .min_width = 720,
                .min_height = 480,
                .background = Rgba{9, 11, 18, 255},  // the page's base colour #090B12
                .content_protection = true,
                .file_drop = true,
                .zoom_hotkeys = false,
            },
        .product =
            ProductInfo{
                .name = "ruvo.",
                .version = SemanticVersion{1, 0, 1},
                .authors = "",
                .description = "ruvo. \u2014 assistir junto, de perto",
                .package_name = "ruvo",
            },
        .deep_link_scheme = kDeepLinkScheme,
        .assets = assets,
        .csp = page_csp(hosts, assets.script_hashes),
    };
}

std::vector<std::uint8_t> icon_rgba(std::span<const std::uint8_t> bgra, std::span<const std::uint8_t> mask) {
    // Drops a trailing partial pixel: 10 bytes give 8.
    std::vector<std::uint8_t> pixels(bgra.begin(), bgra.begin() + static_cast<std::ptrdiff_t>(bgra.size() / 4 * 4));
    bool has_alpha = false;
    for (std::size_t i = 3; i < pixels.size(); i += 4) has_alpha = has_alpha || pixels[i] != 0;
    if (!has_alpha) {
        const std::size_t count = std::min(pixels.size(), mask.size()) / 4;
        for (std::size_t p = 0; p < count; ++p) {
            // Any nonzero byte of the mask pixel makes the pixel transparent. Pixels past the
            // mask's end keep alpha 0.
            const bool transparent = mask[4 * p] | mask[4 * p + 1] | mask[4 * p + 2] | mask[4 * p + 3];
            pixels[4 * p + 3] = transparent ? 0 : 255;
        }
    }
    // Swapping bytes 0 and 2 turns 1,2,3,A into 3,2,1,A.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

}  // namespace ruvo
