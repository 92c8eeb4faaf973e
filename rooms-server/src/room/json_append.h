#pragma once
// JSON values written straight into a text, byte for byte as nlohmann's compact dump writes the
// same values (the way the server writes JSON everywhere else), so that a frame needs no tree.

#include <cstdint>
#include <string>
#include <string_view>

namespace ruvo::room {

// A number as a JSON double: the shortest text that reads back the same, with ".0" after a whole
// number; "null" when it is not finite.
void append_number(std::string& out, double v);
void append_count(std::string& out, std::uint64_t v);
void append_bool(std::string& out, bool v);
// A string, quotes included; text that is not valid UTF-8 gets U+FFFD in place of its bad bytes.
void append_string(std::string& out, std::string_view s);

}  // namespace ruvo::room
