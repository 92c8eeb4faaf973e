#pragma once
// The real size of an uploaded picture, read from its headers without decoding a pixel: a
// viewer's memory follows the size a file declares, not its length in bytes, so a small file
// can claim a canvas of gigabytes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ruvo::rooms {

// No side of a served image is longer: a 12-megapixel phone photo (4032 x 3024) fits.
inline constexpr std::uint32_t kMaxImageSide = 4096;
// An animation's canvas times its frames: a viewer may hold every frame decoded at once.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 25;
inline constexpr std::uint32_t kMaxImageFrames = 1000;
// A progressive JPEG refines the whole picture in each scan, and a decoder passes over all of it
// for each one: a few bytes a scan make minutes of work. Encoders write about ten (libjpeg's
// progressive script writes 10 for a colour picture).
inline constexpr std::uint32_t kMaxImageScans = 100;

struct ImageShape {
    // The canvas, grown to hold every frame where a frame reaches beyond the declared one, as
    // viewers grow it.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t frames = 1;
    std::uint64_t scans = 1;  // the JPEG's scans; 1 for the other formats
};

// The shape of a PNG (animated too), JPEG, GIF or WebP (animated too) file of the content type
// that image_content_type found; none when its headers are not those of such a picture. A file
// cut short after its headers keeps what they say.
std::optional<ImageShape> image_shape(std::string_view content_type, std::string_view bytes);

// Whether a viewer may be served a picture of this shape.
bool within_served_bounds(const ImageShape& shape);

}  // namespace ruvo::rooms
