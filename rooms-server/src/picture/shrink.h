#pragma once
// Shrinking a picture to the pixels a viewer needs: what a viewer holds of a picture is its
// width times its height, however it is drawn.

#include "picture/picture.h"

#include <cstdint>
#include <utility>

namespace ruvo::rooms {

// The size of a width x height picture shrunk, its aspect kept, to at most `max_pixels`; the same
// size when it already is within.
std::pair<std::uint32_t, std::uint32_t> shrunk_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint64_t max_pixels);

// The picture at shrunk_size: each pixel the average of the area it covers, weighted by opacity
// so that a transparent pixel lends no colour to its neighbours.
Picture shrink(Picture picture, std::uint64_t max_pixels);

}  // namespace ruvo::rooms
