#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace ruvo {

// {"error": text, "ok": false}: how a command answers its own failure.
nlohmann::json error_reply(std::string text);

// The object with "ok" set to true (overwriting an existing "ok"); null gives {"ok": true}.
// Any other kind of value cannot become a success reply and gives the failure form
// with the word "reply", so that the call is still settled.
nlohmann::json ok_reply(nlohmann::json value);

}  // namespace ruvo
