/*
 * Reads a JPEG's Exif orientation and applies it. exif_orientation walks the TIFF header and first
 * directory of an APP1 segment. It checks each read against the segment's length, and anything
 * unexpected falls back to 1. upright then builds a new picture by finding, for each output pixel,
 * the stored pixel that belongs there. decode_jpeg calls exif_orientation on each saved segment,
 * then upright.
 */
#include "picture/orientation.h"

#include <cstring>

namespace ruvo::rooms {

int exif_orientation(std::string_view segment) {
    constexpr std::string_view kExif("Exif\0\0", 6);
    if (!segment.starts_with(kExif)) return 1;
    const std::string_view tiff = segment.substr(kExif.size());
    // Eight bytes hold the byte-order mark, the number 42 and the directory's 4-byte offset.
    if (tiff.size() < 8 || (!tiff.starts_with("II") && !tiff.starts_with("MM"))) return 1;
    const bool little = tiff[0] == 'I';
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(tiff[at])); };
    const auto u16 = [&](std::size_t at) {
        return little ? byte(at) | byte(at + 1) << 8 : byte(at) << 8 | byte(at + 1);
    };
    const auto u32 = [&](std::size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    if (u16(2) != 42) return 1;
    // The offset counts from the start of the TIFF header, not the segment.
    const std::size_t directory = u32(4);
    // The directory needs two bytes for its entry count. Comparing by subtraction keeps directory
    // + 2 from overflowing.
    if (directory > tiff.size() || tiff.size() - directory < 2) return 1;
    const std::size_t entries = u16(directory);
    constexpr std::uint32_t kOrientationTag = 0x0112, kShort = 3;
    for (std::size_t i = 0; i < entries; ++i) {
        // Each entry is 12 bytes: tag, type, count and a 4-byte value field. A count larger than
        // the segment stops at the first entry that does not fit.
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > tiff.size()) break;
        if (u16(entry) == kOrientationTag && u16(entry + 2) == kShort) {
            // A SHORT sits in the first two bytes of the value field in either byte order.
            const std::uint32_t value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

Picture upright(Picture picture, int orientation) {
    if (orientation < 2 || orientation > 8) return picture;
    const std::uint32_t w = picture.width, h = picture.height;
    // For example, orientation 6 on a 4 × 3 picture gives a 3 × 4 one. Output (0,0) reads stored
    // (0,2), the bottom-left pixel, which is a quarter turn clockwise.
    const bool turned = orientation >= 5;  // a quarter turn: the sides swap
    Picture out{turned ? h : w, turned ? w : h, std::vector<std::uint8_t>(picture.rgba.size())};
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Where the pixel shown at x, y is stored.
            std::uint32_t sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y, sy = x;
                    break;
                case 6:
                    sx = y, sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y, sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y, sy = x;
                    break;
            }
            std::memcpy(&out.rgba[(std::size_t{y} * out.width + x) * 4], &picture.rgba[(std::size_t{sy} * w + sx) * 4],
                        4);
        }
    }
    return out;
}

}  // namespace ruvo::rooms
