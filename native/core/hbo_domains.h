#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ruvo {

// Whether a host (lower case, ASCII form) is one of the streaming service's domains or a
// subdomain of one at any depth. A host that merely ends with a domain's text does not count.
bool is_hbo_host(std::string_view host);

// The address the streaming webview may be opened at: an https address on the service's
// domains, in the parser's normalised form; nullopt for anything else.
std::optional<std::string> hbo_open_address(std::string_view url);

// Whether the streaming webview's top-level document may go to this address: any about:
// address, and what hbo_open_address takes.
bool hbo_navigation_allowed(std::string_view url);

// An absolute address in the parser's normalised form; nullopt when it does not parse.
std::optional<std::string> normalised_url(std::string_view url);

}  // namespace ruvo
