#include "core/hbo_domains.h"

#include <glib.h>

#include <memory>

#include "core/deployment.h"

namespace ruvo {
namespace {

struct UriUnref {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

struct Parsed {
    std::string scheme;
    std::string host;  // lower case, internationalised names in ASCII form; "" without one
    std::string normalised;
    // Whether the web engine's own parser could take another host from the text than GLib's:
    // it reads a backslash as a "/" and drops tabs and line breaks, so that in
    // "https://evil.example\@play.max.com/" GLib sees user info and the service's host while
    // the engine goes to evil.example. Addresses with user info are refused along with them.
    bool ambiguous_host = false;
};

std::optional<Parsed> parse(std::string_view text) {
    const std::string terminated(text);
    if (terminated.find('\0') != std::string::npos) return std::nullopt;
    std::unique_ptr<GUri, UriUnref> uri(
        g_uri_parse(terminated.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE), nullptr));
    if (!uri) return std::nullopt;
    Parsed parsed;
    parsed.ambiguous_host =
        terminated.find_first_of("\\\t\n\r") != std::string::npos || g_uri_get_userinfo(uri.get()) != nullptr;
    gchar* scheme = g_ascii_strdown(g_uri_get_scheme(uri.get()), -1);
    parsed.scheme = scheme;
    g_free(scheme);
    if (const char* host = g_uri_get_host(uri.get()); host && *host) {
        gchar* ascii = g_hostname_to_ascii(host);
        if (!ascii) return std::nullopt;
        gchar* lower = g_ascii_strdown(ascii, -1);
        parsed.host = lower;
        g_free(lower);
        g_free(ascii);
    }
    // Scheme and host in lower case, the host in its ASCII form, as the URL Standard writes them.
    const int port = g_uri_get_port(uri.get());
    const bool default_port = (parsed.scheme == "https" && port == 443) || (parsed.scheme == "http" && port == 80);
    gchar* text_form =
        g_uri_join(G_URI_FLAGS_ENCODED, parsed.scheme.c_str(), g_uri_get_userinfo(uri.get()),
                   parsed.host.empty() ? g_uri_get_host(uri.get()) : parsed.host.c_str(), default_port ? -1 : port,
                   g_uri_get_path(uri.get()), g_uri_get_query(uri.get()), g_uri_get_fragment(uri.get()));
    parsed.normalised = text_form;
    g_free(text_form);
    return parsed;
}

}  // namespace

bool is_hbo_host(std::string_view host) {
    for (const std::string_view domain : deployment::kHboDomains) {
        if (host == domain) return true;
        if (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
            return true;
    }
    return false;
}

namespace {

bool on_the_service(const Parsed& parsed) {
    return parsed.scheme == "https" && !parsed.ambiguous_host && is_hbo_host(parsed.host);
}

}  // namespace

std::optional<std::string> hbo_open_address(std::string_view url) {
    const auto parsed = parse(url);
    if (!parsed || !on_the_service(*parsed)) return std::nullopt;
    return parsed->normalised;
}

std::optional<std::string> normalised_url(std::string_view url) {
    const auto parsed = parse(url);
    if (!parsed) return std::nullopt;
    return parsed->normalised;
}

bool hbo_navigation_allowed(std::string_view url) {
    const auto parsed = parse(url);
    if (!parsed) return false;
    return parsed->scheme == "about" || on_the_service(*parsed);
}

}  // namespace ruvo
