#pragma once

#include <string>
#include <string_view>

namespace ruvo {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text: every ill-formed sequence (each maximal subpart) becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text; a shorter text whole.
std::string first_characters(std::string_view text, std::size_t count);

}  // namespace ruvo
