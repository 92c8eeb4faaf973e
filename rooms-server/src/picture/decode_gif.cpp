/*
 * Decodes the first frame of a GIF with giflib, feeding it the bytes from memory through a read
 * callback. decode_gif walks the records up to the first image descriptor and keeps the
 * transparent index of any graphic control block on the way. first_frame then paints that frame's
 * rows onto a zeroed RGBA canvas, in interlaced order when the frame says so.
 */
#include "picture/decode.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace ruvo::rooms {

namespace {

// The read position in the file, which giflib hands back through UserData.
struct Input {
    std::string_view bytes;
    std::size_t at = 0;
};

int read_input(GifFileType* gif, GifByteType* out, int wanted) {
    auto& input = *static_cast<Input*>(gif->UserData);
    // A read past the end copies only what is left, none at the very end, and reports the count it
    // copied.
    const std::size_t n = std::min(static_cast<std::size_t>(wanted), input.bytes.size() - input.at);
    std::memcpy(out, input.bytes.data() + input.at, n);
    input.at += n;
    return static_cast<int>(n);
}

// The frame's rows in the order they are stored: an interlaced frame in four passes.
std::vector<std::uint32_t> row_order(std::uint32_t height, bool interlaced) {
    std::vector<std::uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // The four interlace passes as first row and step: for a height of 5 the rows come as 0, 4, 2,
    // 1, 3.
    constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> passes{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [first, step] : passes) {
        for (std::uint32_t y = first; y < height; y += step) rows.push_back(y);
    }
    return rows;
}

// The first frame on a transparent canvas, grown to hold it as viewers grow it.
std::optional<Picture> first_frame(GifFileType* gif, int transparent) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0) return std::nullopt;
    const auto left = static_cast<std::uint32_t>(frame.Left);
    const auto top = static_cast<std::uint32_t>(frame.Top);
    const auto width = static_cast<std::uint32_t>(frame.Width);
    // A frame at left 10 with width 100 on a 64-wide screen gives a canvas 110 wide.
    Picture picture{std::max(static_cast<std::uint32_t>(gif->SWidth), left + width),
                    std::max(static_cast<std::uint32_t>(gif->SHeight), top + static_cast<std::uint32_t>(frame.Height)),
                    {}};
    // Zero-filled, so every pixel starts transparent black.
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    std::vector<GifPixelType> line(width);
    for (const std::uint32_t y : row_order(static_cast<std::uint32_t>(frame.Height), frame.Interlace)) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return std::nullopt;
        std::uint8_t* out = picture.rgba.data() + ((std::size_t{top} + y) * picture.width + left) * 4;
        for (const GifPixelType index : line) {
            // Indices beyond the colour map are left transparent, as the transparent index is.
            if (index != transparent && index < colours->ColorCount) {
                const GifColorType& c = colours->Colors[index];
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
                out[3] = 255;
            }
            out += 4;
        }
    }
    return picture;
}

}  // namespace

std::optional<Picture> decode_gif(std::string_view bytes) {
    Input input{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&input, read_input, &error);
    if (!gif) return std::nullopt;
    // Closes the GIF on every return below.
    struct Close {
        GifFileType* gif;
        ~Close() {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    } close{gif};
    // The transparent colour of the frame that follows, from its graphic control block.
    int transparent = -1;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (type != TERMINATE_RECORD_TYPE) {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
            // Only the first frame is decoded; later records are never read.
            return first_frame(gif, transparent);
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::nullopt;
            // Byte 0 is the block's length, bit 0 of byte 1 marks a transparent colour, and byte 4
            // holds its index. A block shorter than 4 leaves the earlier setting, and gif_shape
            // refuses such files.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) transparent = block[1] & 1 ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::nullopt;
            }
        }
    }
    // The trailer came before any image descriptor, so there is no frame to show.
    return std::nullopt;
}

}  // namespace ruvo::rooms
