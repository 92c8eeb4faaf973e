/*
 * Writes compact JSON, replacing invalid UTF-8 instead of throwing.
 */
#include "core/json_text.h"

#include <nlohmann/json.hpp>

namespace ruvo {

std::string write_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ruvo
