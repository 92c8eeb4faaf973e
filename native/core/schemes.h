#pragma once

#include <string_view>

namespace ruvo {

// The shell serves the embedded page from this scheme; pages it shows count as local content.
inline constexpr std::string_view kPageScheme = "ruvo-app";
inline constexpr std::string_view kPageHost = "localhost";
// The address window "main" opens first.
inline constexpr std::string_view kPageStartUrl = "ruvo-app://localhost/index.html";
// The shell serves files of the allowed set (AssetScope) from this scheme.
inline constexpr std::string_view kAssetScheme = "ruvo-asset";
// Room-join links.
inline constexpr std::string_view kDeepLinkScheme = "ruvo";

}  // namespace ruvo
