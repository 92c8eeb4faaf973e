#include "room/json_append.h"

#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ruvo::room {

void append_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    std::array<char, 64> text;
    const char* end = nlohmann::detail::to_chars(text.data(), text.data() + text.size(), v);
    out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void append_count(std::string& out, std::uint64_t v) {
    std::array<char, 20> text;
    const char* end = std::to_chars(text.data(), text.data() + text.size(), v).ptr;
    out.append(text.data(), static_cast<std::size_t>(end - text.data()));
}

void append_bool(std::string& out, bool v) {
    out += v ? "true" : "false";
}

void append_string(std::string& out, std::string_view s) {
    // Plain ASCII, the usual case, goes out as it is; anything else is escaped by the library
    // itself, so that every text reads exactly as in the rest of the server's JSON.
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\') {
            out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            return;
        }
    }
    out += '"';
    out += s;
    out += '"';
}

}  // namespace ruvo::room
