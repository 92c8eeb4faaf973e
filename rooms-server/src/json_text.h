#pragma once
// JSON written straight into a reply's text, for the long lists of records that a JSON tree
// would first have to build and then walk again.

#include <string>
#include <string_view>

namespace ruvo::rooms {

// Appends `text` as a JSON string, quotes included. Bytes that are not well-formed UTF-8 become
// U+FFFD each, as a reply must stay valid whatever a stored text holds.
void append_json_text(std::string& out, std::string_view text);

}  // namespace ruvo::rooms
