#pragma once
// Title artwork that members choose reaches every member and the public room list: only
// addresses on the streaming service's image host are kept.

#include <string_view>

namespace ruvo::room {

// The image host of the streaming service's title art.
inline constexpr std::string_view kArtHost = RUVO_ART_HOST;

// Whether `url` is https on kArtHost, without user name, password or a port other than 443.
// Stricter than a browser's parser where they differ: white space, control characters and
// backslashes are never admitted, so that no reading of the text can name another host.
bool is_art_url(std::string_view url);

}  // namespace ruvo::room
