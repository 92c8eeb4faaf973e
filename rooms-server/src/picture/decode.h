#pragma once
// The first frame of an uploaded file, decoded as a viewer shows it before an animation plays
// on. Call only on a file whose shape passed (image_shape.h): each decoder sets aside memory for
// the size its headers declare. A file that ends before its pixels do, or whose data is broken,
// gives none.

#include "picture/picture.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvo::rooms {

std::optional<Picture> decode_png(std::string_view bytes);
// Turned upright as its Exif orientation says. A picture larger than `wanted_pixels` is decoded
// at a half, a quarter or an eighth of its size where that still covers them.
std::optional<Picture> decode_jpeg(std::string_view bytes, std::uint64_t wanted_pixels);
std::optional<Picture> decode_gif(std::string_view bytes);
std::optional<Picture> decode_webp(std::string_view bytes);

}  // namespace ruvo::rooms
