/*
 * Parses a call's JSON arguments and reads them by key into typed values, with refusal texts for
 * whatever does not fit. Payload::parse runs the nlohmann parser with a callback that rejects
 * nesting deeper than kMaxDepth. For each object held under a top-level key, the callback also
 * records member names seen twice, since the parsed object keeps only one. ArgReader then looks
 * keys up in the parsed object. The first failing read stores its refusal, and every later read
 * returns nullopt at once. A payload that failed to parse has no JSON, so every read on it is
 * refused.
 */
#include "core/args.h"

#include <array>
#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace ruvo {
namespace {

using nlohmann::json;

// Deeper payloads are not read at all, as if they were not JSON: nothing the page sends
// comes near, and it keeps every later walk over a value shallow.
constexpr int kMaxDepth = 128;

// How the reader names a value it did not expect.
std::string describe(const json& value) {
    // String and number kinds quote the value through write_json: the string "a" reads as string
    // "a", and 7 as integer `7`.
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "integer `" + write_json(value) + "`";
        case json::value_t::number_float:
            return "floating point `" + write_json(value) + "`";
        case json::value_t::string:
            return "string " + write_json(value);
        case json::value_t::array:
            return "sequence";
        case json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

bool is_string(const json& value) {
    return value.is_string();
}

bool is_boolean(const json& value) {
    return value.is_boolean();
}

bool is_number(const json& value) {
    return value.is_number();
}

constexpr std::array<const char*, 4> kRectFields{"x", "y", "width", "height"};

}  // namespace

Payload Payload::parse(std::string_view json_text) {
    Payload payload;
    bool top_is_object = false;
    bool too_deep = false;
    std::string top_key;
    std::set<std::string, std::less<>> members;
    std::set<std::pair<std::string, std::string>, std::less<>> repeats;
    // nlohmann reports the top-level object's start at depth 0, its keys at depth 1, and the keys
    // of an object under one of them at depth 2. members is cleared at each depth-1 object start,
    // so names are compared within one object only.
    auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (depth > kMaxDepth) too_deep = true;
        if (event == nlohmann::json::parse_event_t::object_start) {
            if (depth == 0) top_is_object = true;
            if (depth == 1) members.clear();
        } else if (event == nlohmann::json::parse_event_t::key && top_is_object) {
            if (depth == 1) {
                top_key = parsed.get<std::string>();
            } else if (depth == 2 && !members.insert(parsed.get<std::string>()).second) {
                repeats.emplace(top_key, parsed.get<std::string>());
            }
        }
        return true;
    };
    // With exceptions off, text that is not JSON yields a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(json_text.begin(), json_text.end(), watch, false);
    // An invalid or too-deep text leaves json_ null, which the readers treat as a bytes payload.
    if (value.is_discarded() || too_deep) return payload;
    payload.json_ = std::make_shared<const nlohmann::json>(std::move(value));
    payload.repeated_members_ = std::move(repeats);
    return payload;
}

bool Payload::repeats_member(std::string_view key, std::string_view member) const {
    return repeated_members_.contains(std::pair<std::string, std::string>(key, member));
}

ArgReader::ArgReader(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

ArgReader::Presence ArgReader::find(std::string_view key, bool required, const json** value) {
    if (refusal_) return Presence::refused;
    if (!payload_.json()) {
        refusal_ = "command " + command_ + " expected a value for key " + std::string(key) +
                   " but the IPC call used a bytes payload";
        return Presence::refused;
    }
    const json& args = *payload_.json();
    if (args.is_object()) {
        const auto it = args.find(key);
        if (it != args.end()) {
            // A null under an optional key counts as absent. Under a required key it counts as
            // present, so text() then refuses it as invalid type: null.
            if (it->is_null() && !required) return Presence::absent;
            *value = &*it;
            return Presence::present;
        }
    }
    // A payload that is not an object, such as an array, has no keys: optional reads come back
    // absent and required ones are refused.
    if (!required) return Presence::absent;
    refusal_ = "command " + command_ + " missing required key " + std::string(key);
    return Presence::refused;
}

void ArgReader::refuse_kind(std::string_view key, std::string description) {
    refusal_ = "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + description;
}

template <typename T>
std::optional<T> ArgReader::read_kind(std::string_view key, bool required, bool (*fits)(const json&),
                                      std::string_view expected) {
    const json* value = nullptr;
    if (find(key, required, &value) != Presence::present) return std::nullopt;
    // is_number accepts integers too, and get<double> converts them, so 3 reads as 3.0.
    if (fits(*value)) return value->get<T>();
    refuse_kind(key, invalid_type(*value, expected));
    return std::nullopt;
}

std::optional<std::string> ArgReader::text(std::string_view key) {
    return read_kind<std::string>(key, true, is_string, "a string");
}

std::optional<std::string> ArgReader::optional_text(std::string_view key) {
    return read_kind<std::string>(key, false, is_string, "a string");
}

std::optional<bool> ArgReader::boolean(std::string_view key) {
    return read_kind<bool>(key, true, is_boolean, "a boolean");
}

std::optional<double> ArgReader::optional_number(std::string_view key) {
    return read_kind<double>(key, false, is_number, "f64");
}

std::optional<Rect> ArgReader::rect(std::string_view key) {
    const json* value = nullptr;
    if (find(key, true, &value) != Presence::present) return std::nullopt;
    std::array<double, 4> numbers{};
    if (value->is_array()) {
        const std::size_t size = value->size();
        // Element kinds are checked before the length, so [1, "a"] is refused for the string
        // rather than for having two elements.
        for (std::size_t i = 0; i < std::min<std::size_t>(size, 4); ++i) {
            const json& element = (*value)[i];
            if (!element.is_number()) {
                refuse_kind(key, invalid_type(element, "f64"));
                return std::nullopt;
            }
            numbers[i] = element.get<double>();
        }
        // [1,2] gives "invalid length 2, expected struct Rect with 4 elements"; five elements give
        // "expected fewer elements in array".
        if (size < 4) {
            refuse_kind(key, "invalid length " + std::to_string(size) + ", expected struct Rect with 4 elements");
            return std::nullopt;
        }
        if (size > 4) {
            refuse_kind(key, "invalid length " + std::to_string(size) + ", expected fewer elements in array");
            return std::nullopt;
        }
    } else if (value->is_object()) {
        // Members other than the four are ignored. Kinds are checked first, then repeats, then
        // missing fields, so {"x":"a"} is refused for its type, not for lacking y.
        for (std::size_t i = 0; i < kRectFields.size(); ++i) {
            const auto it = value->find(kRectFields[i]);
            if (it == value->end()) continue;
            if (!it->is_number()) {
                refuse_kind(key, invalid_type(*it, "f64"));
                return std::nullopt;
            }
            numbers[i] = it->get<double>();
        }
        for (const char* field : kRectFields) {
            // Looks repeats up with this key as the top-level key, which is how parse recorded
            // them.
            if (payload_.repeats_member(key, field)) {
                refuse_kind(key, std::string("duplicate field `") + field + "`");
                return std::nullopt;
            }
        }
        for (const char* field : kRectFields) {
            if (!value->contains(field)) {
                refuse_kind(key, std::string("missing field `") + field + "`");
                return std::nullopt;
            }
        }
    } else {
        refuse_kind(key, invalid_type(*value, "struct Rect"));
        return std::nullopt;
    }
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

std::optional<json> ArgReader::any(std::string_view key) {
    const json* value = nullptr;
    if (find(key, true, &value) != Presence::present) return std::nullopt;
    // Returns a copy, so the result outlives the payload.
    return *value;
}

std::optional<json> ArgReader::optional_any(std::string_view key) {
    const json* value = nullptr;
    if (find(key, false, &value) != Presence::present) return std::nullopt;
    return *value;
}

}  // namespace ruvo
