#pragma once
// Picture files made for the tests, byte by byte: the headers that give a picture's size and
// frames, with tiny or empty pixel data, so that a file may claim any size it likes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ruvo::rooms::test {

// A frame's place and size on the canvas.
struct FrameBox {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// A PNG with a tiny compressed image; with `frames`, animated, one frame control chunk each.
std::string png_file(std::uint32_t width, std::uint32_t height, const std::vector<FrameBox>& frames = {});
// A baseline JPEG (or progressive) with an Exif segment before its frame header, and `scans` scans
// whose coded bytes hold a stuffed 0xFF and a restart marker, each scan after a table segment.
std::string jpeg_file(std::uint32_t width, std::uint32_t height, bool progressive = false, std::uint32_t scans = 1);
// A GIF with one image descriptor for each frame.
std::string gif_file(std::uint32_t screen_width, std::uint32_t screen_height, const std::vector<FrameBox>& frames);
// Files that the JPEG library or WebKit's GIF reader reads otherwise than their blocks' lengths
// say, so that a frame of `hidden_width` x `hidden_height` stands where only the viewer looks:
// a JPEG whose segment marked 0xFF 0x00 holds the hidden picture before a small one; a GIF whose
// graphic control block says it holds no byte (the reader takes four); a GIF whose loop block
// says it holds one (the reader takes three).
std::string jpeg_hiding_frame_behind_stuffed_zero(std::uint32_t hidden_width, std::uint32_t hidden_height);
std::string gif_hiding_frame_behind_short_control_block(std::uint32_t hidden_width, std::uint32_t hidden_height);
std::string gif_hiding_frame_behind_short_loop_block(std::uint32_t hidden_width, std::uint32_t hidden_height);
// A plain lossy or lossless WebP.
std::string webp_lossy_file(std::uint32_t width, std::uint32_t height);
std::string webp_lossless_file(std::uint32_t width, std::uint32_t height);
// An extended WebP: its canvas and, for each frame (offsets even), a lossless bitstream of the frame's size.
std::string webp_animated_file(std::uint32_t canvas_width, std::uint32_t canvas_height,
                               const std::vector<FrameBox>& frames);

}  // namespace ruvo::rooms::test

namespace ruvo::rooms::test {

// Whole pictures, which a decoder reads to their end. The first frame's quarters are red (top
// left), green (top right), blue (bottom left) and white, or transparent where `clear_corner`
// says so (bottom right), so that a copy shows whether it was turned, mirrored or shrunk
// unevenly; every later frame of an animation is black.
std::string png_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frames = 1, bool clear_corner = false);
struct JpegOptions {
    bool progressive = false;
    std::uint32_t scans = 0;  // of a progressive picture; 0: as libjpeg writes it
    int orientation = 1;      // the Exif orientation of the stored rows; 1: none said
    std::string comment;      // a comment segment
};
std::string jpeg_picture(std::uint32_t width, std::uint32_t height, const JpegOptions& options = {});
std::string gif_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frames = 1, bool clear_corner = false);
// Random opaque pixels, which no encoder makes much smaller.
std::string noise_png(std::uint32_t width, std::uint32_t height);
std::string webp_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frames = 1, bool lossless = false);

// A served WebP, decoded.
struct Served {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // The pixel at x, y as "r,g,b,a".
    std::string at(std::uint32_t x, std::uint32_t y) const;
};
std::optional<Served> decode_served(const std::string& webp);

}  // namespace ruvo::rooms::test
