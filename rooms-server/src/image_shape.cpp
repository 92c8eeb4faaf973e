#include "image_shape.h"

#include <algorithm>

namespace ruvo::rooms {

namespace {

// Bytes of the file from `at` on; every read is checked against the end.
class Bytes {
public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    bool has(std::size_t at, std::size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
    std::size_t size() const { return bytes_.size(); }
    std::uint32_t u8(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    std::uint32_t be16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
    std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le16(std::size_t at) const { return u8(at) | u8(at + 1) << 8; }
    std::uint32_t le24(std::size_t at) const { return le16(at) | u8(at + 2) << 16; }
    std::uint32_t le32(std::size_t at) const { return le24(at) | u8(at + 3) << 24; }
    std::string_view text(std::size_t at, std::size_t n) const { return bytes_.substr(at, n); }
    std::size_t find(char c, std::size_t from) const { return bytes_.find(c, from); }

private:
    std::string_view bytes_;
};

// The canvas and the frames seen so far.
struct Shape {
    ImageShape shape{0, 0, 0, 1};

    void canvas(std::uint64_t width, std::uint64_t height) {
        shape.width = std::max(shape.width, width);
        shape.height = std::max(shape.height, height);
    }
    void frame(std::uint64_t left, std::uint64_t top, std::uint64_t width, std::uint64_t height) {
        canvas(left + width, top + height);
        ++shape.frames;
    }
    std::optional<ImageShape> done() const {
        if (shape.frames == 0 || shape.width == 0 || shape.height == 0) return std::nullopt;
        return shape;
    }
};

// Chunks of length, type, data and checksum after the signature. Every frame of an animation
// has a frame control chunk; a still picture has none.
std::optional<ImageShape> png_shape(const Bytes& b) {
    constexpr std::size_t kFirstChunk = 8;
    if (!b.has(kFirstChunk, 8 + 13) || b.be32(kFirstChunk) != 13 || b.text(kFirstChunk + 4, 4) != "IHDR") {
        return std::nullopt;
    }
    Shape s;
    s.canvas(b.be32(kFirstChunk + 8), b.be32(kFirstChunk + 12));
    std::uint64_t animation_frames = 0;
    for (std::size_t at = kFirstChunk; b.has(at, 8);) {
        const std::size_t length = b.be32(at);
        const std::string_view type = b.text(at + 4, 4);
        if (!b.has(at + 8, length)) break;
        if (type == "fcTL" && length >= 20) {
            const std::size_t d = at + 8 + 4;  // after the sequence number
            s.frame(b.be32(d + 8), b.be32(d + 12), b.be32(d), b.be32(d + 4));
            ++animation_frames;
        }
        if (type == "IEND") break;
        at += 8 + length + 4;
    }
    if (animation_frames == 0) s.shape.frames = 1;
    return s.done();
}

bool is_frame_marker(std::uint32_t marker) {
    // Start of frame, in every coding; 0xC4, 0xC8 and 0xCC are tables and a reserved mark.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The marker that ends a scan's coded bytes: a 0xFF that is neither stuffed (followed by 0x00)
// nor a restart marker, after any fill bytes. The end of the file when none comes.
std::size_t after_coded_bytes(const Bytes& b, std::size_t at) {
    while ((at = b.find('\xFF', at)) != std::string_view::npos) {
        std::size_t next = at + 1;
        while (b.has(next, 1) && b.u8(next) == 0xFF) ++next;
        if (!b.has(next, 1)) return b.size();
        const std::uint32_t marker = b.u8(next);
        if (marker != 0x00 && !(marker >= 0xD0 && marker <= 0xD7)) return next - 1;
        at = next + 1;
    }
    return b.size();
}

// Segments up to the end of the picture: the frame header gives its size, and each scan's coded
// bytes run on to the next marker. A height of zero is left to a later marker that no viewer here
// reads, and a second frame header is refused by the decoders: both refused.
std::optional<ImageShape> jpeg_shape(const Bytes& b) {
    std::optional<ImageShape> shape;
    for (std::size_t at = 2; b.has(at, 2);) {
        if (b.u8(at) != 0xFF) return std::nullopt;
        const std::uint32_t marker = b.u8(at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        // 0xFF 0x00 is a stuffed byte of coded data: the JPEG library skips it as stray bytes and
        // looks further on for a marker, where another frame header may stand than the one here.
        if (marker == 0x00) return std::nullopt;
        if (marker == 0xD9) break;  // the end of the picture
        if (marker == 0xD8 || !b.has(at + 2, 2)) return std::nullopt;
        const std::size_t length = b.be16(at + 2);
        if (length < 2) return std::nullopt;
        if (is_frame_marker(marker)) {
            if (shape || length < 8 || !b.has(at + 4, 5)) return std::nullopt;
            Shape s;
            s.frame(0, 0, b.be16(at + 7), b.be16(at + 5));
            shape = s.done();
            if (!shape) return std::nullopt;
            shape->scans = 0;
        }
        if (marker == 0xDA) {
            if (!shape) return std::nullopt;
            ++shape->scans;
            at = after_coded_bytes(b, at + 2 + length);
            continue;
        }
        at += 2 + length;
    }
    return shape;
}

// Data sub-blocks, each led by its length, up to the empty one. None when the file ends first.
std::optional<std::size_t> after_sub_blocks(const Bytes& b, std::size_t at) {
    while (b.has(at, 1)) {
        const std::size_t n = b.u8(at);
        if (n == 0) return at + 1;
        at += 1 + n;
    }
    return std::nullopt;
}

// WebKit's GIF reader takes a graphic control block as at least 4 bytes, and each block of the
// animation loop's extension as at least 3, whatever their length bytes say. Where a file says
// less, the blocks after it are read otherwise there than here, and may hold a frame of any size.
bool gif_extension_read_alike(const Bytes& b, std::size_t at) {
    if (!b.has(at, 3)) return true;  // cut short: read no further either way
    const std::uint32_t label = b.u8(at + 1);
    const std::uint32_t first = b.u8(at + 2);
    if (label == 0xF9) return first >= 4;
    if (label != 0xFF || first != 11 || !b.has(at + 3, 11)) return true;
    const std::string_view application = b.text(at + 3, 11);
    if (application != "NETSCAPE2.0" && application != "ANIMEXTS1.0") return true;
    for (std::size_t block = at + 3 + 11; b.has(block, 1) && b.u8(block) != 0; block += 1 + b.u8(block)) {
        if (b.u8(block) < 3) return false;
    }
    return true;
}

// The logical screen, then blocks: an image descriptor for each frame, extensions, the trailer.
std::optional<ImageShape> gif_shape(const Bytes& b) {
    constexpr std::size_t kScreen = 6;
    if (!b.has(kScreen, 7)) return std::nullopt;
    Shape s;
    s.canvas(b.le16(kScreen), b.le16(kScreen + 2));
    const auto colour_table = [](std::uint32_t flags) -> std::size_t {
        return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0;
    };
    std::size_t at = kScreen + 7 + colour_table(b.u8(kScreen + 4));
    while (b.has(at, 1)) {
        const std::uint32_t block = b.u8(at);
        if (block == 0x2C) {
            if (!b.has(at + 1, 9)) break;
            s.frame(b.le16(at + 1), b.le16(at + 3), b.le16(at + 5), b.le16(at + 7));
            at += 10 + colour_table(b.u8(at + 9)) + 1;  // and the code size
        } else if (block == 0x21) {
            if (!gif_extension_read_alike(b, at)) return std::nullopt;
            at += 2;
        } else {
            break;  // the trailer, or what no viewer reads on
        }
        const auto next = after_sub_blocks(b, at);
        if (!next) break;
        at = *next;
    }
    return s.done();
}

// The size a lossy or lossless bitstream gives itself; none for anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> webp_bitstream_size(const Bytes& b, std::string_view type,
                                                                           std::size_t at, std::size_t length) {
    if (type == "VP8 " && length >= 10 && b.has(at, 10) && b.text(at + 3, 3) == "\x9D\x01\x2A") {
        return std::pair{b.le16(at + 6) & 0x3FFF, b.le16(at + 8) & 0x3FFF};
    }
    if (type == "VP8L" && length >= 5 && b.has(at, 5) && b.u8(at) == 0x2F) {
        const std::uint32_t bits = b.le32(at + 1);
        return std::pair{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    return std::nullopt;
}

// RIFF chunks: a plain picture is one bitstream; an extended one declares its canvas, and each
// frame of an animation its place, size and bitstream.
std::optional<ImageShape> webp_shape(const Bytes& b) {
    Shape s;
    bool animated = false;
    std::uint64_t plain = 0;
    const auto chunks = [&](std::size_t at, std::size_t end, auto&& each) {
        while (at + 8 <= end && b.has(at, 8)) {
            const std::string_view type = b.text(at, 4);
            const std::size_t length = b.le32(at + 4);
            const std::size_t data = at + 8;
            if (!b.has(data, length) || data + length > end) break;
            each(type, data, length);
            at = data + length + (length & 1);
        }
    };
    chunks(12, b.size(), [&](std::string_view type, std::size_t data, std::size_t length) {
        if (type == "VP8X" && length >= 10) {
            s.canvas(std::uint64_t{b.le24(data + 4)} + 1, std::uint64_t{b.le24(data + 7)} + 1);
        } else if (type == "ANMF" && length >= 16) {
            animated = true;
            const std::uint64_t left = std::uint64_t{b.le24(data)} * 2;
            const std::uint64_t top = std::uint64_t{b.le24(data + 3)} * 2;
            s.frame(left, top, std::uint64_t{b.le24(data + 6)} + 1, std::uint64_t{b.le24(data + 9)} + 1);
            chunks(data + 16, data + length, [&](std::string_view inner, std::size_t at, std::size_t n) {
                if (const auto size = webp_bitstream_size(b, inner, at, n))
                    s.canvas(left + size->first, top + size->second);
            });
        } else if (const auto size = webp_bitstream_size(b, type, data, length)) {
            s.canvas(size->first, size->second);
            ++plain;
        }
    });
    if (!animated) s.shape.frames = std::min<std::uint64_t>(plain, 1);
    return s.done();
}

}  // namespace

std::optional<ImageShape> image_shape(std::string_view content_type, std::string_view bytes) {
    const Bytes b(bytes);
    if (content_type == "image/png") return png_shape(b);
    if (content_type == "image/jpeg") return jpeg_shape(b);
    if (content_type == "image/gif") return gif_shape(b);
    if (content_type == "image/webp") return webp_shape(b);
    return std::nullopt;
}

bool within_served_bounds(const ImageShape& shape) {
    return shape.width <= kMaxImageSide && shape.height <= kMaxImageSide && shape.frames <= kMaxImageFrames &&
           shape.scans <= kMaxImageScans && shape.width * shape.height * shape.frames <= kMaxImagePixels;
}

}  // namespace ruvo::rooms
