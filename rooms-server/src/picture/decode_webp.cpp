/*
 * Decodes WebP bytes into an RGBA Picture. WebPGetFeatures reads the header first to pick a path.
 * An animated file goes through the animation decoder, which keeps the first frame as drawn on its
 * canvas. A still image is decoded straight into a buffer sized from the header.
 */
#include "picture/decode.h"

#include <webp/decode.h>
#include <webp/demux.h>

namespace ruvo::rooms {

namespace {

// The first frame drawn on the animation's canvas.
std::optional<Picture> first_animation_frame(std::string_view bytes) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return std::nullopt;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return std::nullopt;
    // Deletes the decoder on every return from here on, the failure at the next call included.
    struct Release {
        WebPAnimDecoder* decoder;
        ~Release() { WebPAnimDecoderDelete(decoder); }
    } release{decoder};
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetInfo(decoder, &info) || !WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
        return std::nullopt;
    }
    // The canvas belongs to the decoder and is freed with it, so its width × height × 4 bytes are
    // copied out before Release runs.
    Picture picture{info.canvas_width, info.canvas_height, {}};
    picture.rgba.assign(canvas, canvas + std::size_t{info.canvas_width} * info.canvas_height * 4);
    return picture;
}

}  // namespace

std::optional<Picture> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
    if (features.has_animation) return first_animation_frame(bytes);
    // Refuses a size that is not positive before it is cast to unsigned, where it would become
    // huge.
    if (features.width <= 0 || features.height <= 0) return std::nullopt;
    Picture picture{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height), {}};
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    // The row stride of width × 4 bytes matches Picture's unpadded rows, so the buffer sized above
    // holds the whole image exactly.
    if (!WebPDecodeRGBAInto(data, bytes.size(), picture.rgba.data(), picture.rgba.size(),
                            static_cast<int>(picture.width * 4))) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace ruvo::rooms
