#pragma once
// Texts that members write for others to see: chat, and the titles of what they watch.

#include <string>
#include <string_view>

namespace ruvo::room {

inline constexpr std::size_t kMaxChatUtf16Units = 500;

// The text without control characters (NUL among them) and without the marks that override or
// isolate the direction of the text around them, which would let one text disguise another.
std::string without_unsafe_chars(std::string_view utf8);

// The first `units` UTF-16 code units (the page's own measure) of valid UTF-8 text, never cut
// inside a character.
std::string first_utf16_units(std::string_view utf8, std::size_t units);

// A chat text as the room passes it on: unsafe characters dropped, white space trimmed at both
// ends and cut to kMaxChatUtf16Units.
std::string normalise_chat_text(std::string_view text);

}  // namespace ruvo::room
