#pragma once
// Unpredictable values from OpenSSL's CSPRNG: room codes and tickets.

#include <string>
#include <string_view>

namespace ruvo::rooms {

// The alphabet of room codes: digits and capitals without 0, 1, I and O.
inline constexpr std::string_view kRoomCodeAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
inline constexpr std::size_t kRoomCodeLength = 8;

// A new room code, every character uniform over the alphabet.
std::string new_room_code();

bool is_room_code(std::string_view text);

// `bytes` random bytes as lower-case hexadecimal digits.
std::string random_hex(std::size_t bytes);

}  // namespace ruvo::rooms
