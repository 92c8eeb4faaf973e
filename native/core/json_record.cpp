/*
 * Parses a whole text into a JSON value without exceptions. The parser callback refuses nesting
 * deeper than kMaxDepth and notes every top-level key that is given twice. The text accessors then
 * refuse any such repeated name.
 */
#include "core/json_record.h"

namespace ruvo {
namespace {

// Deeper texts are not records of ours; refusing them keeps every walk over a value shallow.
constexpr int kMaxDepth = 64;

}  // namespace

std::optional<JsonRecord> JsonRecord::read(std::string_view text) {
    JsonRecord record;
    bool too_deep = false;
    bool top_is_object = false;
    std::set<std::string, std::less<>> seen;
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Once the depth is exceeded, every later event returns false, and read returns none
        // whatever the parser kept.
        if (depth > kMaxDepth) too_deep = true;
        if (event == nlohmann::json::parse_event_t::object_start && depth == 0) top_is_object = true;
        // Depth 1 inside a top-level object means that object's own keys, not the keys of nested
        // objects.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && top_is_object) {
            std::string name = parsed.get<std::string>();
            if (!seen.insert(name).second) record.repeated_.insert(std::move(name));
        }
        return !too_deep;
    };
    record.value_ = nlohmann::json::parse(text.begin(), text.end(), watch, false);
    if (too_deep || record.value_.is_discarded()) return std::nullopt;
    return record;
}

std::optional<std::string> JsonRecord::required_text(std::string_view name) const {
    if (!value_.is_object() || repeated_.contains(name)) return std::nullopt;
    const auto it = value_.find(name);
    if (it == value_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::optional<std::string>> JsonRecord::optional_text(std::string_view name) const {
    if (!value_.is_object() || repeated_.contains(name)) return std::nullopt;
    const auto it = value_.find(name);
    // A missing member and a null member both give a present outer optional with an empty inner
    // one; a number gives an empty outer optional.
    if (it == value_.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::nullopt;
    return std::optional<std::string>(it->get<std::string>());
}

}  // namespace ruvo
