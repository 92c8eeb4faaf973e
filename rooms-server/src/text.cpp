/*
 * Text helpers for the server: trimming, cutting to a count of characters, dropping bytes that are
 * not well-formed UTF-8, a case fold for ASCII, Latin-1 letters and part of Latin Extended-A, and
 * reading a value from a form-encoded query. The UTF-8 helpers share next_code_point, which steps
 * one byte past anything malformed so that decoding always moves on.
 */
#include "text.h"

#include "common/hex.h"
#include "room/chat_text.h"

#include <cstdint>

namespace ruvo::rooms {

namespace {

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes the scalar value starting at `i` and advances past it; none, after advancing one
// byte, when the bytes there are not UTF-8.
std::optional<std::uint32_t> next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of following bytes; 0xF8 and above get a count over 3, so they
    // are rejected below.
    const std::size_t extra = c >= 0xF8 ? 9 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra == 0) {
        ++i;
        if (is_continuation(c)) return std::nullopt;
        return c;
    }
    // A sequence must fit: a lead byte for two extra bytes at s.size() - 2 has only one byte after
    // it and is refused.
    if (extra > 3 || i + extra >= s.size()) {
        ++i;
        return std::nullopt;
    }
    // Keeps the lead byte's payload bits: five after a two-byte lead, four after a three-byte one,
    // three after a four-byte one.
    std::uint32_t cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(b)) {
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t fold(std::uint32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 32;
    // Latin-1 capitals move 32 up, 0xD7 excepted; U+00C9 becomes U+00E9.
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 32;
    // Latin Extended-A pairs capital and small letters at even and odd positions.
    if (cp >= 0x100 && cp <= 0x137 && cp % 2 == 0) return cp + 1;
    return cp;
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t max_chars) {
    return first_chars(trim(room::without_unsafe_chars(text)), max_chars);
}

std::string first_chars(std::string_view utf8, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(utf8[i]))) continue;
        // Counts only lead bytes, so the cut never splits a character: "héllo" with n = 2 gives
        // "hé", and n = 0 gives the empty text.
        if (count == n) return std::string(utf8.substr(0, i));
        ++count;
    }
    return std::string(utf8);
}

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        const auto cp = next_code_point(bytes, i);
        if (!cp) continue;
        const std::size_t length = i - start;
        // Overlong forms and surrogates decode but are dropped: the bytes C0 80 give 0, under
        // 0x80, so they are not the shortest form.
        const bool shortest = length == 1 || (length == 2 && *cp >= 0x80) || (length == 3 && *cp >= 0x800) ||
                              (length == 4 && *cp >= 0x10000);
        const bool scalar = *cp <= 0x10FFFF && !(*cp >= 0xD800 && *cp <= 0xDFFF);
        if (shortest && scalar) out.append(bytes.substr(start, length));
    }
    return out;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto begin = text.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) return {};
    // Only ASCII white space is trimmed, and the result views `text`, so it must not outlive it.
    return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

std::string fold_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t start = i;
        const auto cp = next_code_point(utf8, i);
        const std::uint32_t folded = cp ? fold(*cp) : 0;
        // Malformed bytes and letters without a fold are copied as they were, so fold_case never
        // drops bytes.
        if (!cp || folded == *cp) {
            out.append(utf8.substr(start, i - start));
        } else {
            append_utf8(out, folded);
        }
    }
    return out;
}

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view key) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (form_decode(pair.substr(0, eq)) == key) {
            // The first pair whose decoded key matches wins, and a key with no '=' gives the empty
            // text; in "a=1&ticket=x%2By" the key ticket gives "x+y".
            return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

}  // namespace ruvo::rooms
