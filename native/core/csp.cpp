/*
 * Builds the page's Content-Security-Policy. csp_hosts derives the reachable hosts from this run's
 * rooms URL and falls back to the built-in deployment host and the development default. page_csp
 * then turns those hosts and the script hashes into the policy text.
 */
#include "core/csp.h"

#include "core/deployment.h"
#include "core/schemes.h"
#include "core/url.h"

namespace ruvo {
namespace {

// Where a local development rooms server listens unless the environment says otherwise.
constexpr std::string_view kDevRoomsHost = "127.0.0.1:8787";

// "host" or "host:port" of an address with this scheme; empty for anything else.
std::string host_of(std::string_view address, std::string_view scheme) {
    const auto url = parse_absolute_url(address);
    if (!url || url->scheme != scheme || !url->host || url->host->empty()) return "";
    return *url->host + (url->port >= 0 ? ":" + std::to_string(url->port) : "");
}

// A rooms server on this machine: plain http to the loopback address or localhost.
std::string local_host_of(std::string_view address) {
    const auto url = parse_absolute_url(address);
    if (!url || url->scheme != "http" || (url->host != "127.0.0.1" && url->host != "localhost")) return "";
    return host_of(address, "http");
}

// Sources are joined with single spaces, with no leading separator.
std::string join(std::initializer_list<std::string> sources) {
    std::string out;
    for (const std::string& source : sources) {
        if (!out.empty()) out += ' ';
        out += source;
    }
    return out;
}

}  // namespace

CspHosts csp_hosts(std::string_view rooms_url) {
    // An https URL sets the rooms host and an http loopback URL sets the local host, so at most
    // one of them comes from the URL; "not a url" leaves both at their defaults.
    std::string rooms = host_of(rooms_url, "https");
    std::string local = local_host_of(rooms_url);
    // media_host starts empty, since the media server's port is not known yet.
    return CspHosts{
        .art_host = std::string(deployment::kArtHost),
        .rooms_host = rooms.empty() ? host_of(deployment::kRoomsUrl, "https") : rooms,
        .local_rooms_host = local.empty() ? std::string(kDevRoomsHost) : local,
        .media_host = "",
    };
}

std::string page_csp(const CspHosts& hosts, std::span<const std::string> script_hashes) {
    const std::string self = "'self'";
    // The asset scheme with a colon, as a CSP scheme source.
    const std::string asset = std::string(kAssetScheme) + ":";
    const std::string& local = hosts.local_rooms_host;
    std::string scripts = self;
    for (const std::string& hash : script_hashes) scripts += " " + hash;
    // img-src and connect-src admit the rooms host over https and wss and the local host over http
    // and ws; media-src names an http host only when media_host is set.
    const std::string directives[] = {
        "default-src " + self,
        "script-src " + scripts,
        "style-src " + join({self, "'unsafe-inline'"}),
        "img-src " +
            join({self, "data:", asset, "https://" + hosts.art_host, "https://" + hosts.rooms_host, "http://" + local}),
        "media-src " + join({self, "https:", asset}) + (hosts.media_host.empty() ? "" : " http://" + hosts.media_host),
        "connect-src " + join({self, "wss://" + hosts.rooms_host, "ws://" + local}),
        "font-src " + self,
        "base-uri 'none'",
        "form-action 'none'",
    };
    // Directives are joined by "; " with no trailing separator.
    std::string policy;
    for (const std::string& directive : directives) {
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    return policy;
}

}  // namespace ruvo
