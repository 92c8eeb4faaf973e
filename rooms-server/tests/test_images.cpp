#include "test_images.h"

namespace ruvo::rooms::test {

namespace {

void be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}
void be16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
void le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFF;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFF;
}

void png_chunk(std::string& out, const std::string& type, const std::string& data) {
    be32(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    be32(out, crc32(type + data));
}

void riff_chunk(std::string& out, const std::string& type, const std::string& data) {
    out += type;
    le(out, static_cast<std::uint32_t>(data.size()), 4);
    out += data;
    if (data.size() % 2) out += '\0';
}

std::string vp8l(std::uint32_t width, std::uint32_t height) {
    std::string data("\x2F", 1);
    le(data, (width - 1) | (height - 1) << 14, 4);
    return data;
}

std::string riff(const std::string& chunks) {
    std::string out = "RIFF";
    le(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
    return out + "WEBP" + chunks;
}

}  // namespace

std::string png_file(std::uint32_t width, std::uint32_t height, const std::vector<FrameBox>& frames) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    be32(header, width);
    be32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    png_chunk(out, "IHDR", header);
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

std::string jpeg_file(std::uint32_t width, std::uint32_t height, bool progressive, std::uint32_t scans) {
    std::string out("\xFF\xD8", 2);
    const auto segment = [&](unsigned char marker, const std::string& data) {
        out += '\xFF';
        out += static_cast<char>(marker);
        be16(out, static_cast<std::uint32_t>(data.size() + 2));
        out += data;
    };
    segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));
    // An Exif segment holding bytes that look like a frame header of another size.
    segment(0xE1, std::string("Exif\0\0", 6) + std::string("\xFF\xC0\x00\x11\x08\x7F\xFF\x7F\xFF", 9));
    std::string frame("\x08", 1);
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

std::string gif_file(std::uint32_t screen_width, std::uint32_t screen_height, const std::vector<FrameBox>& frames) {
    std::string out = "GIF89a";
    le(out, screen_width, 2);
    le(out, screen_height, 2);
    out += std::string("\x80\x00\x00", 3);  // a global table of two colours
    out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
    for (const FrameBox& f : frames) {
        out += std::string("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8);  // 0.1 s per frame
        out += '\x2C';
        for (const std::uint32_t v : {f.left, f.top, f.width, f.height}) le(out, v, 2);
        out += '\0';
        out += std::string("\x02\x02\x44\x01\x00", 5);  // clear, one pixel, end
    }
    out += '\x3B';
    return out;
}

std::string jpeg_hiding_frame_behind_stuffed_zero(std::uint32_t hidden_width, std::uint32_t hidden_height) {
    const std::string hidden = jpeg_file(hidden_width, hidden_height).substr(2);
    std::string out("\xFF\xD8\xFF\x00", 4);
    be16(out, static_cast<std::uint32_t>(hidden.size() + 2));
    return out + hidden + jpeg_file(16, 16).substr(2);
}

namespace {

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
