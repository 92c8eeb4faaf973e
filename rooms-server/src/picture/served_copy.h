#pragma once
// The copy of an uploaded picture that viewers are served. A viewer holds a picture decoded,
// width times height times four bytes, however small the file and however small it is drawn:
// so the server decodes the upload once and stores a copy no larger than the largest place the
// page shows that kind of image. The copy holds the pixels and nothing else of the file (no
// metadata, nothing appended), and an animation keeps its first frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::rooms {

// Every copy is a WebP: both engines the page runs in show it, it keeps transparency, and a
// photo takes a fraction of its PNG's bytes.
inline constexpr std::string_view kServedImageType = "image/webp";

// An avatar is drawn at most 92 pixels across, zoomed up to four times by its owner's framing;
// 512 x 512 covers that on a display of ordinary density, at 1 MiB decoded. A banner is drawn
// at most 130 pixels high across a 620-pixel dialog; 1600 x 800 covers it at twice the density,
// at 5 MiB, and a profile shows one. Area rather than side: a wide picture framed in a
// square face needs its height.
inline constexpr std::uint64_t kAvatarPixels = 512 * 512;
inline constexpr std::uint64_t kBannerPixels = 1600 * 800;

// The pixels a copy of this kind ("avatar" or "banner") covers at most.
std::uint64_t served_pixels(std::string_view kind);

// The copy of a PNG, JPEG, GIF or WebP file: its first frame, upright, shrunk to `max_pixels`
// with its aspect kept. None when the file is none of these, when its headers declare a shape
// beyond what is served (nothing is decoded then), or when its pixels cannot be read whole.
std::optional<std::string> served_copy(std::string_view bytes, std::uint64_t max_pixels);

}  // namespace ruvo::rooms
