/*
 * Parses absolute URLs with GLib's GUri and form-encodes text. Input first gets the URL Standard's
 * trimming and tab/newline removal, then goes through g_uri_parse in encoded mode. The scheme is
 * always lowercased; the host is lowercased only for http, https, ws and wss. form_encode keeps
 * ASCII letters, digits and "*-._", turns a space into "+", and writes any other byte as %XX in
 * uppercase hex.
 */
#include "core/url.h"

#include <glib.h>

#include <algorithm>
#include <iterator>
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

bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool is_tab_or_newline(char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// What the URL Standard does before parsing: links pasted or passed with blanks around them,
// or wrapped across lines, still read as the link.
std::string url_standard_input(std::string_view text) {
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return !is_tab_or_newline(c); });
    return out;
}

}  // namespace

std::optional<Url> parse_absolute_url(std::string_view text) {
    const std::string terminated = url_standard_input(text);
    // A NUL byte would end the C string early, so GUri would see only the part before it; such
    // input is refused instead.
    if (terminated.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(terminated.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri) return std::nullopt;
    Url url;
    url.scheme = ascii_lower(g_uri_get_scheme(uri.get()));
    if (const char* host = g_uri_get_host(uri.get())) {
        url.host = has_domain_host(url.scheme) ? ascii_lower(host) : std::string(host);
    }
    // GLib reports -1 when the URL names no port.
    url.port = g_uri_get_port(uri.get());
    url.path = g_uri_get_path(uri.get());
    return url;
}

}  // namespace ruvo

namespace ruvo {

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '*' || byte == '-' || byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            // For example, "é" in UTF-8 (bytes 0xC3 0xA9) becomes "%C3%A9": the high nibble
            // indexes kHex first, then the low nibble.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

}  // namespace ruvo
