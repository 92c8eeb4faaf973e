#include "random.h"

#include "text.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace ruvo::rooms {

namespace {

void fill_random(unsigned char* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes failed");
}

}  // namespace

std::string new_room_code() {
    // 256 is a multiple of the alphabet's 32 letters, but rejecting above the largest multiple
    // keeps the draw uniform should the alphabet ever change.
    constexpr unsigned limit = 256 - 256 % room_code_alphabet.size();
    std::string code;
    std::array<unsigned char, 16> pool{};
    while (code.size() < room_code_length) {
        fill_random(pool.data(), pool.size());
        for (const unsigned value : pool) {
            if (value >= limit) continue;
            code += room_code_alphabet[value % room_code_alphabet.size()];
            if (code.size() == room_code_length) break;
        }
    }
    return code;
}

bool is_room_code(std::string_view text) {
    if (text.size() != room_code_length) return false;
    for (const char c : text) {
        if (room_code_alphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    fill_random(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    return to_hex(raw);
}

}  // namespace ruvo::rooms
