#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ruvo {

// A reply or stored text read as one record: the whole text is one JSON value with only
// whitespace after it, and the names that its top-level object gives more than once are
// known (the parsed object keeps only the last value of each).
class JsonRecord {
public:
    static std::optional<JsonRecord> read(std::string_view text);

    const nlohmann::json& value() const { return value_; }

    // A member that must be present once and hold a string.
    std::optional<std::string> required_text(std::string_view name) const;

    // A member that may be missing or null; present at most once and otherwise a string.
    // The outer optional is empty when the member breaks that rule.
    std::optional<std::optional<std::string>> optional_text(std::string_view name) const;

private:
    nlohmann::json value_;
    std::set<std::string, std::less<>> repeated_;
};

}  // namespace ruvo
