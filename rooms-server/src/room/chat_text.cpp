#include "chat_text.h"

namespace ruvo::room {

namespace {

bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length in bytes of the UTF-8 sequence that starts with `lead`; the text is valid UTF-8
// (the JSON reader refuses anything else).
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// U+202A..U+202E (embeddings and overrides) and U+2066..U+2069 (isolates), as UTF-8.
bool is_direction_control(std::string_view c) {
    if (c.size() != 3 || static_cast<unsigned char>(c[0]) != 0xE2) return false;
    const auto b1 = static_cast<unsigned char>(c[1]);
    const auto b2 = static_cast<unsigned char>(c[2]);
    return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

}  // namespace

std::string without_unsafe_chars(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t len = std::min(sequence_length(static_cast<unsigned char>(utf8[pos])), utf8.size() - pos);
        const std::string_view c = utf8.substr(pos, len);
        const auto lead = static_cast<unsigned char>(c[0]);
        const bool control = len == 1 && (lead < 0x20 || lead == 0x7F);
        // Spaces of other kinds (tab, line end) are kept for the trim to judge.
        if ((!control || is_space(lead)) && !is_direction_control(c)) out += c;
        pos += len;
    }
    return out;
}

std::string first_utf16_units(std::string_view utf8, std::size_t units) {
    std::size_t used = 0, pos = 0;
    while (pos < utf8.size()) {
        std::size_t len = sequence_length(static_cast<unsigned char>(utf8[pos]));
        std::size_t char_units = len == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
        if (used + char_units > units || pos + len > utf8.size()) break;
        used += char_units;
        pos += len;
    }
    return std::string(utf8.substr(0, pos));
}

std::string normalise_chat_text(std::string_view text) {
    const std::string safe = without_unsafe_chars(text);
    std::string_view rest = safe;
    std::size_t begin = 0, end = rest.size();
    while (begin < end && is_space(static_cast<unsigned char>(rest[begin]))) ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(rest[end - 1]))) --end;
    return first_utf16_units(rest.substr(begin, end - begin), kMaxChatUtf16Units);
}

}  // namespace ruvo::room
