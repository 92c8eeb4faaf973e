#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace ruvo {

// The one way the native side writes JSON: compact, object members in ascending byte order
// of their keys at every depth (nlohmann's std::map ordering), only '"', '\\' and control
// characters escaped, and text that is not valid UTF-8 written with U+FFFD. Never throws.
std::string write_json(const nlohmann::json& value);

}  // namespace ruvo
