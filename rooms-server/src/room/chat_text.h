#pragma once
#include <string>
#include <string_view>

namespace ruvo::room {

inline constexpr std::size_t MAX_CHAT_UTF16_UNITS = 500;

// A chat text as the room passes it on: white space trimmed at both ends and cut to
// MAX_CHAT_UTF16_UNITS UTF-16 code units (the page's own measure), never inside a character.
std::string normalise_chat_text(std::string_view text);

}  // namespace ruvo::room
