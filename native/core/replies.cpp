/*
 * Builds the JSON replies that commands return: a failure carries ok false and its text, and a
 * success adds ok true to an object.
 */
#include "core/replies.h"

#include <nlohmann/json.hpp>

namespace ruvo {

nlohmann::json error_reply(std::string text) {
    return nlohmann::json{{"ok", false}, {"error", std::move(text)}};
}

nlohmann::json ok_reply(nlohmann::json value) {
    if (value.is_null()) value = nlohmann::json::object();
    if (!value.is_object()) return error_reply("reply");
    value["ok"] = true;
    return value;
}

}  // namespace ruvo
