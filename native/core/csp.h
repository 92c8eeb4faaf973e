#pragma once

#include <span>
#include <string>

namespace ruvo {

// The hosts the page may reach besides its own origin, each "host" or "host:port".
struct CspHosts {
    std::string art_host;    // title art of the streaming service (https)
    std::string rooms_host;  // the built-in rooms server (https, wss)
    std::string media_host;  // the loopback media server (http); empty when none runs
};

// The hosts of the built program: the art host and the host of the built-in rooms URL; the
// media host is known only once the program runs.
CspHosts built_in_csp_hosts();

// The page's Content-Security-Policy text: nine directives in a fixed order, with the
// script hashes ("'sha256-…'") added to script-src after 'self'.
std::string page_csp(const CspHosts& hosts, std::span<const std::string> script_hashes);

}  // namespace ruvo
