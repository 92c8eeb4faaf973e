#pragma once
// JSON text as both programs write it.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace ruvo {

// The one way the native side writes JSON: compact, object members in ascending byte order
// of their keys at every depth (nlohmann's std::map ordering), only '"', '\\' and control
// characters escaped, and text that is not valid UTF-8 written with U+FFFD. Never throws.
std::string write_json(const nlohmann::json& value);

// Appends `text` as a JSON string, quotes included, for records written straight into a text
// rather than built as a tree first. Bytes that are not well-formed UTF-8 become U+FFFD each, as
// the text must stay valid JSON whatever a stored text holds.
void append_json_text(std::string& out, std::string_view text);

}  // namespace ruvo
