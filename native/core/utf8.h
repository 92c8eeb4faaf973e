#pragma once

#include <string>
#include <string_view>

namespace ruvo {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: every ill-formed sequence (each maximal subpart) becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace ruvo
