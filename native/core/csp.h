#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ruvo {

// The hosts the page may reach besides its own origin, each "host" or "host:port".
struct CspHosts {
    std::string art_host;          // title art of the streaming service (https)
    std::string rooms_host;        // the rooms server (https, wss)
    std::string local_rooms_host;  // a local development rooms server (http, ws)
    std::string media_host;        // the loopback media server (http); empty when none runs
};

// The hosts for a run whose rooms server is at `rooms_url` (the built-in one unless the
// environment named another): the page reaches the rooms server the native side talks to.
// An https rooms server replaces the built-in host; a local one replaces the development
// default, 127.0.0.1:8787. The media host is known only once the program runs.
CspHosts csp_hosts(std::string_view rooms_url);

// The page's Content-Security-Policy text: nine directives in a fixed order, with the
// script hashes ("'sha256-…'") added to script-src after 'self'.
std::string page_csp(const CspHosts& hosts, std::span<const std::string> script_hashes);

}  // namespace ruvo
