/*
 * Builds image files in memory for tests, in two ways. The first half assembles bytes by hand (PNG
 * chunks with their CRCs, JPEG marker segments, GIF blocks and RIFF WebP chunks), so a file can
 * claim sizes, frames or scans it does not hold, or place a frame header where only some readers
 * see it. The second half encodes real pixels through zlib, libjpeg, giflib and libwebp: a picture
 * split into four coloured quarters, optionally with a clear bottom-right corner, where every
 * frame after the first is blank. decode_served turns served WebP bytes back into RGBA, and
 * Served::at reads one pixel back as rounded channels.
 */
#include "test_images.h"

namespace ruvo::rooms::test {

namespace {

// Writes v as four bytes, most significant first: 0x01020304 appends 01 02 03 04.
void be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}
// Writes only the low 16 bits of v, high byte first; anything above 0xFFFF is lost.
void be16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
// Writes the lowest `bytes` bytes of v, least significant first, as the GIF and RIFF fields need:
// le(out, 0x012345, 3) appends 45 23 01, and any higher bits are dropped.
void le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// The CRC-32 that PNG places after each chunk, computed bit by bit with no table: the register
// starts as all ones, each byte is folded in and shifted eight times, and the result is inverted.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFF;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFF;
}

// The length field counts the data only, while the CRC covers the type and the data but not the
// length.
void png_chunk(std::string& out, const std::string& type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    be32(out, crc32(type + data));
}

// The size field holds the data's own length, and a zero byte follows odd-sized data so the next
// chunk starts at an even offset; a 5-byte body takes 4 + 4 + 5 + 1 = 14 bytes in all.
void riff_chunk(std::string& out, const std::string& type, const std::string& data) {
    out += type;
    le(out, static_cast<std::uint32_t>(data.size()), 4);
    out += data;
    if (data.size() % 2) out += '\0';
}

// After the first byte, width - 1 sits in the low 14 bits and height - 1 starts at bit 14, so a 10
// x 10 image packs 9 | 9 << 14 = 147465.
std::string vp8l(std::uint32_t width, std::uint32_t height) {
    std::string data("\x2F", 1);
    le(data, (width - 1) | (height - 1) << 14, 4);
    return data;
}

// The signature and the header chunk of an 8-bit PNG of this colour type (2 RGB, 6 RGBA).
std::string png_head(std::uint32_t width, std::uint32_t height, char colour_type) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    be32(header, width);
    be32(header, height);
    // Bit depth 8 and the colour type, followed by zero compression, filter and interlace methods.
    header += std::string{'\x08', colour_type, '\0', '\0', '\0'};
    png_chunk(out, "IHDR", header);
    return out;
}

// The RIFF size counts the WEBP tag and all chunks, but not "RIFF" or the size field itself: one
// 5-byte VP8L chunk makes a 26-byte file whose size field says 18.
std::string riff(const std::string& chunks) {
    std::string out = "RIFF";
    le(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
    return out + "WEBP" + chunks;
}

}  // namespace

// An RGB PNG that states a size and, when frames are given, an animation of that many frames. Each
// frame gets its own control chunk with its box, numbered 0 upward, but no frame data of its own;
// with no frames the result is a plain still image.
std::string png_file(std::uint32_t width, std::uint32_t height, const std::vector<FrameBox>& frames) {
    std::string out = png_head(width, height, '\x02');
    if (!frames.empty()) {
        std::string control;
        be32(control, static_cast<std::uint32_t>(frames.size()));
        be32(control, 0);  // plays forever
        png_chunk(out, "acTL", control);
    }
    std::uint32_t sequence = 0;
    for (const FrameBox& f : frames) {
        std::string control;
        be32(control, sequence++);
        for (const std::uint32_t v : {f.width, f.height, f.left, f.top}) be32(control, v);
        // Each frame's delay is written as 1 over 10, followed by two zero bytes.
        be16(control, 1);
        be16(control, 10);
        control += std::string(2, '\0');
        png_chunk(out, "fcTL", control);
    }
    // An empty zlib stream: the pixels a file claims need not be there for a viewer to set aside room for them.
    png_chunk(out, "IDAT", std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
    png_chunk(out, "IEND", "");
    return out;
}

// A JPEG built segment by segment with any frame size, baseline or progressive. It repeats an
// empty Huffman table, a scan header and the same fixed handful of scan bytes `scans` times, so no
// real pixel data is coded.
std::string jpeg_file(std::uint32_t width, std::uint32_t height, bool progressive, std::uint32_t scans) {
    std::string out("\xFF\xD8", 2);
    const auto segment = [&](unsigned char marker, const std::string& data) {
        out += '\xFF';
        out += static_cast<char>(marker);
        // A segment's length counts its own two bytes, so the 14-byte JFIF body is written with a
        // length of 16.
        be16(out, static_cast<std::uint32_t>(data.size() + 2));
        out += data;
    };
    segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    // An Exif segment holding bytes that look like a frame header of another size.
    segment(0xE1, std::string("Exif\0\0", 6) + std::string("\xFF\xC0\x00\x11\x08\x7F\xFF\x7F\xFF", 9));
    std::string frame("\x08", 1);
    // The frame header stores the height before the width, two bytes each, so sizes above 65535
    // lose their high bits.
    be16(frame, height);
    be16(frame, width);
    frame += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    segment(progressive ? 0xC2 : 0xC0, frame);
    for (std::uint32_t i = 0; i < scans; ++i) {
        segment(0xC4, std::string("\x00", 1) + std::string(16, '\0'));  // an empty Huffman table
        segment(0xDA, std::string("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10));
        out += std::string("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF\x00", 10);
    }
    out += std::string("\xFF\xD9", 2);
    return out;
}

// A GIF of any screen size whose frames each sit in their own box. Every frame carries the same
// tiny data whatever box it claims.
std::string gif_file(std::uint32_t screen_width, std::uint32_t screen_height, const std::vector<FrameBox>& frames) {
    std::string out = "GIF89a";
    le(out, screen_width, 2);
    le(out, screen_height, 2);
    out += std::string("\x80\x00\x00", 3);  // a global table of two colours
    out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (const FrameBox& f : frames) {
        out += std::string("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);  // 0.1 s per frame
        out += '\x2C';
        // Left, top, width and height, each as two little-endian bytes, so each is cut to 16 bits.
        for (const std::uint32_t v : {f.left, f.top, f.width, f.height}) le(out, v, 2);
        out += '\0';
        out += std::string("\x02\x02\x44\x01\x00", 5);  // clear, one pixel, end
    }
    out += '\x3B';
    return out;
}

// After the start marker come FF 00 and a two-byte length equal to the hidden file's size (without
// its own start marker) plus 2. A reader that takes this as a segment skips exactly the hidden
// bytes and goes on to the 16 x 16 file's segments.
std::string jpeg_hiding_frame_behind_stuffed_zero(std::uint32_t hidden_width, std::uint32_t hidden_height) {
    const std::string hidden = jpeg_file(hidden_width, hidden_height).substr(2);
    std::string out("\xFF\xD8\xFF\x00", 4);
    be16(out, static_cast<std::uint32_t>(hidden.size() + 2));
    return out + hidden + jpeg_file(16, 16).substr(2);
}

namespace {

// A 16 x 16 screen with the same flags and two-colour table that gif_file writes.
std::string small_gif_screen() {
    std::string out = "GIF89a";
    le(out, 16, 2);
    le(out, 16, 2);
    return out + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);
}

// The viewer's image descriptor at 0,0, its code size and a first data block of `block` bytes
// (zeros), then the end of its data.
std::string viewer_gif_frame(std::uint32_t width, std::uint32_t height, std::size_t block) {
    std::string out("\x2C\x00\x00\x00\x00", 5);
    le(out, width, 2);
    le(out, height, 2);
    out += std::string("\x00\x02", 2);
    // The block length is a single byte, so `block` must stay below 256; the block + 1 zeros are
    // the data plus the zero that ends it. A block of 33 writes 0x21 and then 34 zeros.
    out += static_cast<char>(block);
    return out + std::string(block + 1, '\0');
}

}  // namespace

std::string gif_hiding_frame_behind_short_control_block(std::uint32_t hidden_width, std::uint32_t hidden_height) {
    // The viewer reads four bytes of control data and an empty block, then its image descriptor.
    // Here the control block ends at its zero; an image descriptor of 44 x 0 follows, whose data
    // block (as long as the hidden width's high byte) ends where the viewer's first one does.
    const std::size_t block = hidden_width >> 8 & 0xFF;
    return small_gif_screen() + std::string("\x21\xF9\x00\x2C\x00\x00\x00\x00", 8) +
           viewer_gif_frame(hidden_width, hidden_height, block - 5) + '\x3B';
}

std::string gif_hiding_frame_behind_short_loop_block(std::uint32_t hidden_width, std::uint32_t hidden_height) {
    // The viewer reads the loop block of one byte as three, then the extension's end, then its
    // image descriptor. Here a block of two bytes and one of 44 follow, which ends where the
    // viewer's first data block does; then a small frame that both read.
    return small_gif_screen() + std::string("\x21\xFF\x0BNETSCAPE2.0\x01\x01\x02\x00\x00", 19) +
           viewer_gif_frame(hidden_width, hidden_height, 33) +
           std::string("\x2C\x00\x00\x00\x00\x10\x00\x10\x00\x00\x02\x02\x44\x01\x00\x3B", 16);
}

// A lossy WebP with a single VP8 chunk: six fixed bytes, then width and height in two bytes each,
// so only the low 16 bits of each are kept.
std::string webp_lossy_file(std::uint32_t width, std::uint32_t height) {
    std::string data("\x50\x01\x00\x9D\x01\x2A", 6);
    le(data, width, 2);
    le(data, height, 2);
    std::string chunks;
    riff_chunk(chunks, "VP8 ", data);
    return riff(chunks);
}

std::string webp_lossless_file(std::uint32_t width, std::uint32_t height) {
    std::string chunks;
    riff_chunk(chunks, "VP8L", vp8l(width, height));
    return riff(chunks);
}

// An animated WebP. The canvas size minus one goes in three bytes per side, six zero bytes make up
// the animation chunk, and each box becomes a frame chunk with its offset, its size minus one, a
// duration of 100 and a lossless header of the frame's size. Offsets are stored halved, so an odd
// left or top comes back one less; a 10 x 10 frame at 0,0 writes 0, 0, 9, 9.
std::string webp_animated_file(std::uint32_t canvas_width, std::uint32_t canvas_height,
                               const std::vector<FrameBox>& frames) {
    std::string chunks;
    std::string extended("\x12\0\0\0", 4);  // animation and alpha
    le(extended, canvas_width - 1, 3);
    le(extended, canvas_height - 1, 3);
    riff_chunk(chunks, "VP8X", extended);
    riff_chunk(chunks, "ANIM", std::string(6, '\0'));
    for (const FrameBox& f : frames) {
        std::string frame;
        le(frame, f.left / 2, 3);
        le(frame, f.top / 2, 3);
        le(frame, f.width - 1, 3);
        le(frame, f.height - 1, 3);
        le(frame, 100, 3);
        frame += '\0';
        riff_chunk(frame, "VP8L", vp8l(f.width, f.height));
        riff_chunk(chunks, "ANMF", frame);
    }
    return riff(chunks);
}

}  // namespace ruvo::rooms::test

#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

// jpeglib.h needs the standard types declared first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <random>

namespace ruvo::rooms::test {

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
};

// Top-left is red, top-right green, bottom-left blue, and bottom-right white, or fully transparent
// black when the corner is clear. The halves split at width / 2, so a width of 5 puts columns 0
// and 1 on the left and 2 to 4 on the right.
Rgba quarter_colour(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, bool clear_corner) {
    const bool right = x >= width / 2, bottom = y >= height / 2;
    if (!bottom) return right ? Rgba{0, 255, 0, 255} : Rgba{255, 0, 0, 255};
    if (!right) return {0, 0, 255, 255};
    return clear_corner ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, 255};
}

std::vector<std::uint8_t> quarters(std::uint32_t width, std::uint32_t height, bool clear_corner) {
    // Four bytes per pixel, row after row. The product is taken in size_t rather than in 32 bits.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = quarter_colour(x, y, width, height, clear_corner);
            std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    return rgba;
}

// Compresses at level 1 into a buffer of compressBound's worst-case size, then trims it to the
// length compress2 wrote back.
std::string zlib(const std::string& raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1);
    out.resize(size);
    return out;
}

// RGBA rows, each after its filter byte (none).
std::string png_rows(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
    std::string raw;
    raw.reserve((std::size_t{width} * 4 + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Every row starts with filter type 0, so the compressed stream holds (width * 4 + 1) *
        // height bytes.
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(&rgba[std::size_t{y} * width * 4]), std::size_t{width} * 4);
    }
    return zlib(raw);
}

}  // namespace

// An RGBA PNG of the quartered picture. With more than one frame it becomes an animation whose
// first frame is the default image, and each later frame is all zeros, which is transparent black.
// Control chunks and frame-data chunks share one sequence counter: with 3 frames the control
// chunks take 0, 1 and 3 and the frame-data chunks take 2 and 4.
std::string png_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frames, bool clear_corner) {
    std::string out = png_head(width, height, '\x06');
    std::uint32_t sequence = 0;
    const auto control = [&] {
        std::string data;
        be32(data, sequence++);
        for (const std::uint32_t v : {width, height, 0u, 0u}) be32(data, v);
        be16(data, 1);
        be16(data, 10);
        data += std::string(2, '\0');
        png_chunk(out, "fcTL", data);
    };
    if (frames > 1) {
        std::string animation;
        be32(animation, frames);
        be32(animation, 0);
        png_chunk(out, "acTL", animation);
        control();
    }
    png_chunk(out, "IDAT", png_rows(quarters(width, height, clear_corner), width, height));
    // Compressed once and reused for every later frame.
    const std::string black = png_rows(std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0), width, height);
    for (std::uint32_t i = 1; i < frames; ++i) {
        control();
        std::string data;
        be32(data, sequence++);
        png_chunk(out, "fdAT", data + black);
    }
    png_chunk(out, "IEND", "");
    return out;
}

// Random RGB with opaque alpha from a generator seeded with 7, so every run gives the same bytes.
// zlib can barely shrink noise, so the file stays close to width * height * 4 bytes; the cast
// keeps the low byte of each 32-bit draw.
std::string noise_png(std::uint32_t width, std::uint32_t height) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(random());
    std::string out = png_head(width, height, '\x06');
    png_chunk(out, "IDAT", png_rows(rgba, width, height));
    png_chunk(out, "IEND", "");
    return out;
}

std::string jpeg_picture(std::uint32_t width, std::uint32_t height, const JpegOptions& options) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Because buffer starts as null, libjpeg allocates the output itself; it is released with
    // std::free once it has been copied.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // A DC scan, then each component's coefficients in as many bands as it takes.
    std::vector<jpeg_scan_info> script;
    // Traced for scans = 5: one DC scan, then 4 AC scans spread as 2, 1, 1 over the three
    // components. The component with two bands splits coefficients 1 to 63 as 1..32 and 33..63,
    // and a single band covers 1..63.
    if (options.progressive && options.scans > 0) {
        script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
        const std::uint32_t ac = options.scans - 1;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t bands = ac / 3 + (static_cast<std::uint32_t>(c) < ac % 3 ? 1 : 0);
            int start = 1;
            for (std::uint32_t b = 0; b < bands; ++b) {
                const int length = static_cast<int>(63 / bands + (b < 63 % bands ? 1 : 0));
                script.push_back({1, {c, 0, 0, 0}, start, start + length - 1, 0, 0});
                start += length;
            }
        }
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (options.progressive) {
        jpeg_simple_progression(&info);
    }
    // Markers can only be written after compression starts and before the first scanline.
    jpeg_start_compress(&info, TRUE);
    if (options.orientation != 1) {
        // An Exif segment with a single entry whose value is options.orientation as a big-endian
        // 16-bit number, followed by six zero bytes.
        std::string exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
        be16(exif, static_cast<std::uint32_t>(options.orientation));
        exif += std::string(6, '\0');
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    if (!options.comment.empty()) {
        jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(options.comment.data()),
                          static_cast<unsigned>(options.comment.size()));
    }
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    while (info.next_scanline < height) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The same quarters as the PNG, without alpha, built one row at a time for
            // next_scanline.
            const Rgba c = quarter_colour(x, info.next_scanline, width, height, false);
            row[x * 3] = c.r, row[x * 3 + 1] = c.g, row[x * 3 + 2] = c.b;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::string gif_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frames, bool clear_corner) {
    std::string out;
    // giflib hands over the string through UserData; the callback appends each run of bytes and
    // answers their count as written.
    const auto write = [](GifFileType* gif, const GifByteType* bytes, int n) {
        static_cast<std::string*>(gif->UserData)
            ->append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
        return n;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    // Red, green, blue, white, black.
    const GifColorType colours[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    // The map has 8 entries; the three not listed are zero, which is black.
    ColorMapObject* map = GifMakeMapObject(8, colours);
    // Asks for a GIF89 file, whose header allows the graphics control extension written with each
    // frame.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(width), static_cast<int>(height), 8, 0, map);
    std::vector<GifPixelType> line(width);
    for (std::uint32_t f = 0; f < frames; ++f) {
        // Colour 3 (white) is transparent where the corner is clear.
        const GifByteType control[4] = {static_cast<GifByteType>(clear_corner ? 0x05 : 0x04), 10, 0, 3};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(width), static_cast<int>(height), false, nullptr);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const bool right = x >= width / 2, bottom = y >= height / 2;
                // The first frame's index is 0 to 3 for the red, green, blue and white quarters,
                // matching quarter_colour; every later frame is all colour 4, which is black.
                line[x] = f > 0 ? 4 : static_cast<GifPixelType>((bottom ? 2 : 0) + (right ? 1 : 0));
            }
            EGifPutLine(gif, line.data(), static_cast<int>(width));
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// One frame goes through the simple encoders (quality 50 when lossy), giving a still WebP. More
// frames go through the animation encoder: the quartered picture first, then black frames, each
// starting 100 ms after the previous one.
std::string webp_picture(std::uint32_t width, std::uint32_t height, std::uint32_t frames, bool lossless) {
    const auto first = quarters(width, height, false);
    if (frames == 1) {
        std::uint8_t* encoded = nullptr;
        const auto w = static_cast<int>(width), h = static_cast<int>(height), stride = w * 4;
        const std::size_t size = lossless ? WebPEncodeLosslessRGBA(first.data(), w, h, stride, &encoded)
                                          : WebPEncodeRGBA(first.data(), w, h, stride, 50, &encoded);
        std::string out(reinterpret_cast<const char*>(encoded), size);
        WebPFree(encoded);
        return out;
    }
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(static_cast<int>(width), static_cast<int>(height), &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = lossless;
    const auto black = std::vector<std::uint8_t>(first.size(), 0);
    for (std::uint32_t f = 0; f < frames; ++f) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.use_argb = 1;
        // The all-zero frames import as transparent black.
        WebPPictureImportRGBA(&picture, (f == 0 ? first : black).data(), static_cast<int>(width * 4));
        WebPAnimEncoderAdd(encoder, &picture, static_cast<int>(f * 100), &config);
        WebPPictureFree(&picture);
    }
    // The closing null frame at frames * 100 gives the last frame its length; without it that
    // frame's duration has no end to measure from.
    WebPAnimEncoderAdd(encoder, nullptr, static_cast<int>(frames * 100), nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    std::string out(reinterpret_cast<const char*>(data.bytes), data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

// Reads pixel (x, y) as "r,g,b,a", with each channel rounded at 128: a pixel of 250, 3, 130, 255
// reads "255,0,255,255".
std::string Served::at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    // Lossy colours land near, not on, their values: each channel rounded to 0 or 255.
    std::string out;
    for (int c = 0; c < 4; ++c) out += std::string(c ? "," : "") + (p[c] >= 128 ? "255" : "0");
    return out;
}

// Fails with nullopt when libwebp cannot decode the bytes; otherwise the pixels are copied into
// Served before libwebp's buffer is freed.
std::optional<Served> decode_served(const std::string& webp) {
    int width = 0, height = 0;
    std::uint8_t* pixels =
        WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &width, &height);
    if (!pixels) return std::nullopt;
    Served served{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height * 4)};
    WebPFree(pixels);
    return served;
}

}  // namespace ruvo::rooms::test
