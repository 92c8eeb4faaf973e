#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ruvo {

// One file of the embedded page, stored as a Brotli stream.
struct EmbeddedAsset {
    std::string_view path;  // with the leading "/", e.g. "/app.js"
    std::string_view mime;
    std::span<const unsigned char> brotli;
};

// The entry for a request path: the exact path, else the path + ".html", else the path +
// "/index.html", else "/index.html". Null only when the table has no "/index.html" either.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view request_path);

Result<std::string> brotli_decode(std::span<const unsigned char> compressed);

struct ServedAsset {
    std::string body;
    std::string mime;
    std::optional<std::string> csp;  // the Content-Security-Policy header, on ".html" only
};

// Looks the request up (find_asset) and decompresses it.
Result<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                                std::string_view csp);

}  // namespace ruvo
