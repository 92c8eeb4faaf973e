#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.h"

namespace ruvo {

// Names the program's own folders and the single-instance endpoint.
inline constexpr std::string_view kAppIdentifier = "app.ruvo.desktop";

struct SemanticVersion {
    int major;
    int minor;
    int patch;
};

struct ProductInfo {
    std::string_view name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

// The one window. Everything not listed here is the toolkit's ordinary default: resizable,
// decorated, focused and visible at start, placed by the system, not full screen.
struct WindowConfig {
    std::string_view label;
    std::string_view title;
    std::string_view first_address;
    int width;
    int height;
    int min_width;
    int min_height;
    Rgba background;
    bool content_protection;  // excluded from screen capture where the platform can
    bool file_drop;           // dropped files join the asset scope
    bool zoom_hotkeys;
};

// The page as embedded in the program: its files and the hashes of its scripts.
struct PageAssets {
    std::span<const EmbeddedAsset> files;
    std::span<const std::string> script_hashes;  // "'sha256-…'"
};

// The built-in description of the application the shell needs before it opens anything.
struct AppContext {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    WindowConfig window;
    ProductInfo product;
    std::string_view deep_link_scheme;
    PageAssets assets;
    std::string csp;  // with the script hashes
};

// `rooms_url` is the rooms server this run talks to, which the page's policy lets it reach;
// `media_host` is the loopback media server's "127.0.0.1:port", empty when none runs.
AppContext app_context(PageAssets assets, std::string_view rooms_url, const std::string& media_host);

// A window icon read as 32-bit blue-green-red-alpha pixels, turned into red-green-blue-alpha.
// When no pixel carries alpha, the mask (32-bit pixels of the same size) gives it: 255 where
// the mask pixel is 0, 0 elsewhere, over as many pixels as both have.
std::vector<std::uint8_t> icon_rgba(std::span<const std::uint8_t> bgra, std::span<const std::uint8_t> mask);

}  // namespace ruvo
