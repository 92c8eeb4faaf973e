#include "social/title_addresses.h"

#include "room/art_url.h"
#include "room/protocol.h"
#include "social/limits.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ruvo::rooms::social {

namespace {

constexpr std::array<std::string_view, RUVO_HBO_DOMAIN_COUNT> kServiceDomains{RUVO_HBO_DOMAINS};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Accepts only https links to one of the configured service domains or their subdomains. kept_art
// and kept_link hand back the address unchanged or an empty view, and an empty text is how absent
// artwork and links are stored.
bool is_service_link(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    // The scheme is compared without regard to case. Any address containing a space, a control
    // byte, a byte of 0x7F or above, or a backslash is rejected outright.
    if (url.size() > kMaxAddressBytes || !lower(url.substr(0, kScheme.size())).starts_with(kScheme)) return false;
    const bool plain = std::none_of(url.begin(), url.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b >= 0x7F || c == '\\';
    });
    if (!plain) return false;
    std::string_view authority = url.substr(kScheme.size());
    // The host runs up to the first "/", "?" or "#". An explicit ":443" is dropped, but userinfo
    // or any other port rejects the address.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.ends_with(":443")) authority.remove_suffix(4);
    if (authority.find_first_of("@:") != std::string_view::npos) return false;
    const std::string host = lower(authority);
    // For a listed domain d, both d itself and a subdomain such as "m.d" match. "xd" does not,
    // because of the dot check.
    return std::any_of(kServiceDomains.begin(), kServiceDomains.end(), [&](std::string_view domain) {
        return host == domain ||
               (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
    });
}

std::span<const std::string_view> service_domains() {
    return kServiceDomains;
}

std::string_view kept_art(std::string_view url) {
    return url.size() <= room::kMaxArtBytes && room::is_art_url(url) ? url : std::string_view();
}

std::string_view kept_link(std::string_view url) {
    return is_service_link(url) ? url : std::string_view();
}

}  // namespace ruvo::rooms::social
