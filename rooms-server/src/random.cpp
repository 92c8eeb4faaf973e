/*
 * Draws room codes and hex strings from OpenSSL's RAND_bytes. Any failure to get bytes throws
 * instead of returning a value. new_room_code draws bytes 16 at a time and keeps those below the
 * largest multiple of the alphabet's size, refilling until the code is full.
 */
#include "random.h"

#include "common/hex.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace ruvo::rooms {

namespace {

void fill_random(unsigned char* out, std::size_t n) {
    // n is passed as an int.
    if (RAND_bytes(out, static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes failed");
}

}  // namespace

std::string new_room_code() {
    // 256 is a multiple of the alphabet's 32 letters, but rejecting above the largest multiple
    // keeps the draw uniform should the alphabet ever change.
    constexpr unsigned kLimit = 256 - 256 % kRoomCodeAlphabet.size();
    std::string code;
    std::array<unsigned char, 16> pool{};
    // Bytes left in a pool once the code is full are discarded; a short pool is simply refilled.
    while (code.size() < kRoomCodeLength) {
        fill_random(pool.data(), pool.size());
        for (const unsigned value : pool) {
            // With the present 32 letters kLimit is 256, so no byte is refused.
            if (value >= kLimit) continue;
            code += kRoomCodeAlphabet[value % kRoomCodeAlphabet.size()];
            if (code.size() == kRoomCodeLength) break;
        }
    }
    return code;
}

// Lower-case letters and the left-out characters are refused, as is any other length.
bool is_room_code(std::string_view text) {
    if (text.size() != kRoomCodeLength) return false;
    for (const char c : text) {
        if (kRoomCodeAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

std::string random_hex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    fill_random(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
    return to_hex(raw);
}

}  // namespace ruvo::rooms
