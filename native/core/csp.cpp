#include "core/csp.h"

#include "core/deployment.h"
#include "core/schemes.h"
#include "core/url.h"

namespace ruvo {
namespace {

// The local development rooms server; a rooms server set elsewhere through the environment
// serves the native commands but not the page.
constexpr std::string_view kDevRoomsHost = "127.0.0.1:8787";

std::string join(std::initializer_list<std::string> sources) {
    std::string out;
    for (const std::string& source : sources) {
        if (!out.empty()) out += ' ';
        out += source;
    }
    return out;
}

}  // namespace

CspHosts built_in_csp_hosts() {
    CspHosts hosts{std::string(deployment::kArtHost), "", ""};
    if (const auto url = parse_absolute_url(deployment::kRoomsUrl); url && url->host) {
        hosts.rooms_host = *url->host;
        if (url->port >= 0) hosts.rooms_host += ":" + std::to_string(url->port);
    }
    return hosts;
}

std::string page_csp(const CspHosts& hosts, std::span<const std::string> script_hashes) {
    const std::string self = "'self'";
    const std::string asset = std::string(kAssetScheme) + ":";
    const std::string dev = std::string(kDevRoomsHost);
    std::string scripts = self;
    for (const std::string& hash : script_hashes) scripts += " " + hash;
    const std::string directives[] = {
        "default-src " + self,
        "script-src " + scripts,
        "style-src " + join({self, "'unsafe-inline'"}),
        "img-src " +
            join({self, "data:", asset, "https://" + hosts.art_host, "https://" + hosts.rooms_host, "http://" + dev}),
        "media-src " + join({self, "https:", asset}) + (hosts.media_host.empty() ? "" : " http://" + hosts.media_host),
        "connect-src " + join({self, "wss://" + hosts.rooms_host, "ws://" + dev}),
        "font-src " + self,
        "base-uri 'none'",
        "form-action 'none'",
    };
    std::string policy;
    for (const std::string& directive : directives) {
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    return policy;
}

}  // namespace ruvo
