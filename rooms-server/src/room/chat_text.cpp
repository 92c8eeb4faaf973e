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

}  // namespace

std::string normalise_chat_text(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && is_space(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && is_space(static_cast<unsigned char>(text[end - 1]))) --end;
    text = text.substr(begin, end - begin);

    std::size_t units = 0, pos = 0;
    while (pos < text.size()) {
        std::size_t len = sequence_length(static_cast<unsigned char>(text[pos]));
        std::size_t char_units = len == 4 ? 2 : 1;  // outside the BMP: a surrogate pair
        if (units + char_units > MAX_CHAT_UTF16_UNITS || pos + len > text.size()) break;
        units += char_units;
        pos += len;
    }
    return std::string(text.substr(0, pos));
}

}  // namespace ruvo::room
