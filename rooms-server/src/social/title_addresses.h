#pragma once
// The addresses a title in the diary, the watchlist, the favourites and the lists carries. They
// are shown to the writer's friends, so only what the page would use is kept: artwork from the
// streaming service's image host, and a link that opens the service's own player.

#include <span>
#include <string_view>

namespace ruvo::rooms::social {

// The streaming service's domains, from the deployment values.
std::span<const std::string_view> service_domains();

// Whether `url` is https on one of the streaming service's domains (or a subdomain of one),
// without user name, password or a port other than 443, in plain ASCII without white space or
// backslashes, so that no reading of the text can name another host.
bool is_service_link(std::string_view url);

// The artwork or link as kept: the text when it is of its kind, else the empty text (none).
std::string_view kept_art(std::string_view url);
std::string_view kept_link(std::string_view url);

}  // namespace ruvo::rooms::social
