#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ruvo {

// An absolute URL as GLib's parser reads it; scheme in lower case, host in lower case
// for the schemes with domain hosts (http, https, ws, wss). Percent escapes are kept,
// except those of unreserved characters, which the parser decodes.
struct Url {
    std::string scheme;
    std::optional<std::string> host;  // absent when the URL has no authority
    int port = -1;                    // -1 when none is written
    std::string path;
};

std::optional<Url> parse_absolute_url(std::string_view text);

}  // namespace ruvo

namespace ruvo {

// The application/x-www-form-urlencoded byte serializer: ASCII letters, digits and "*-._"
// unchanged, a space as "+", every other byte as "%" and two upper-case hex digits.
std::string form_encode(std::string_view text);

}  // namespace ruvo
