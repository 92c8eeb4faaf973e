#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace ruvo {

// A rectangle in logical pixels of window "main"'s client area.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

// The arguments of one call as the page sent them (JSON text of an object).
class Payload {
public:
    static Payload parse(std::string_view json_text);

    // The parsed JSON, or null when the text was not JSON at all (raw bytes).
    const nlohmann::json* json() const { return json_.get(); }

    // Whether the object under this top-level key names this member more than once (the
    // parsed object keeps the last value).
    bool repeats_member(std::string_view key, std::string_view member) const;

private:
    // Behind a pointer so that this header, which every command includes, needs only the
    // declaration of the JSON type.
    std::shared_ptr<const nlohmann::json> json_;
    std::set<std::pair<std::string, std::string>, std::less<>> repeated_members_;
};

// Reads a command's arguments by key, in the order the command asks for them. The first
// argument that fails is the refusal of the whole call; later reads then answer nullopt.
// Optional reads answer nullopt for a missing key or null; check refusal() after reading.
class ArgReader {
public:
    ArgReader(std::string_view command, const Payload& payload);

    std::optional<std::string> text(std::string_view key);
    std::optional<std::string> optional_text(std::string_view key);
    std::optional<bool> boolean(std::string_view key);
    std::optional<double> optional_number(std::string_view key);
    std::optional<Rect> rect(std::string_view key);
    // Any JSON value, null included; only a missing key fails.
    std::optional<nlohmann::json> any(std::string_view key);
    // Any JSON value; missing or null reads as absent.
    std::optional<nlohmann::json> optional_any(std::string_view key);

    // The refusal text of the first failed read, if any.
    const std::optional<std::string>& refusal() const { return refusal_; }

private:
    enum class Presence { refused, absent, present };
    Presence find(std::string_view key, bool required, const nlohmann::json** value);
    // A value of the one JSON kind that `fits` accepts, read as T; `expected` names the kind
    // in the refusal.
    template <typename T>
    std::optional<T> read_kind(std::string_view key, bool required, bool (*fits)(const nlohmann::json&),
                               std::string_view expected);
    void refuse_kind(std::string_view key, std::string description);

    std::string command_;
    const Payload& payload_;
    std::optional<std::string> refusal_;
};

}  // namespace ruvo
