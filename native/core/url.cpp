#include "core/url.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace ruvo {
namespace {

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

bool has_domain_host(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss";
}

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

}  // namespace

std::optional<Url> parse_absolute_url(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string terminated(text);
    std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(terminated.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return std::nullopt;
    Url url;
    url.scheme = ascii_lower(g_uri_get_scheme(uri.get()));
    if (const char* host = g_uri_get_host(uri.get())) {
        url.host = has_domain_host(url.scheme) ? ascii_lower(host) : std::string(host);
    }
    url.port = g_uri_get_port(uri.get());
    url.path = g_uri_get_path(uri.get());
    return url;
}

}  // namespace ruvo
