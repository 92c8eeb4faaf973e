#pragma once
// A decoded picture: 8-bit red, green, blue and alpha (not premultiplied), rows from the top,
// no padding.

#include <cstdint>
#include <vector>

namespace ruvo::rooms {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

}  // namespace ruvo::rooms
