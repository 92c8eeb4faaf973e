/*
 * Turns uploaded bytes into the WebP copy that viewers are served. The content type is detected
 * first. The shape its headers declare is checked against the served bounds before any decoding.
 * The decoded size is checked against that declared shape. The picture is then shrunk to
 * max_pixels and encoded lossy at quality 85.
 */
#include "picture/served_copy.h"

#include "image.h"
#include "image_shape.h"
#include "picture/decode.h"
#include "picture/shrink.h"

#include <webp/encode.h>

namespace ruvo::rooms {

namespace {

// Lossy, with transparency kept: a photo's size at 85 is close to what the eye tells apart.
constexpr float kWebpQuality = 85;

// Only JPEG gets max_pixels, since its decoder can scale down while decoding. Any other type name
// gives none.
std::optional<Picture> decode(std::string_view type, std::string_view bytes, std::uint64_t max_pixels) {
    if (type == "image/png") return decode_png(bytes);
    if (type == "image/jpeg") return decode_jpeg(bytes, max_pixels);
    if (type == "image/gif") return decode_gif(bytes);
    if (type == "image/webp") return decode_webp(bytes);
    return std::nullopt;
}

std::optional<std::string> encode_webp(const Picture& picture) {
    std::uint8_t* encoded = nullptr;
    // Returns 0 on failure. Otherwise the buffer libwebp allocated is copied into a string and
    // freed with WebPFree.
    const std::size_t size =
        WebPEncodeRGBA(picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                       static_cast<int>(picture.width * 4), kWebpQuality, &encoded);
    if (size == 0) return std::nullopt;
    std::string bytes(reinterpret_cast<const char*>(encoded), size);
    WebPFree(encoded);
    return bytes;
}

}  // namespace

// Any kind other than "banner" gets the avatar's pixel count.
std::uint64_t served_pixels(std::string_view kind) {
    return kind == "banner" ? kBannerPixels : kAvatarPixels;
}

std::optional<std::string> served_copy(std::string_view bytes, std::uint64_t max_pixels) {
    const auto type = image_content_type(bytes);
    const auto shape = type ? image_shape(*type, bytes) : std::nullopt;
    if (!shape || !within_served_bounds(*shape)) return std::nullopt;
    // A JPEG may come back scaled down by up to 8 per side, so the checks below only bound the
    // decoded size from above.
    auto picture = decode(*type, bytes, max_pixels);
    // A decoder that found more pixels than the headers declared has read another picture
    // than the one checked.
    if (!picture || picture->width == 0 || picture->height == 0 || picture->width > kMaxImageSide ||
        picture->height > kMaxImageSide ||
        std::uint64_t{picture->width} * picture->height > shape->width * shape->height) {
        return std::nullopt;
    }
    // shrink returns the picture untouched when it is already within max_pixels.
    return encode_webp(shrink(std::move(*picture), max_pixels));
}

}  // namespace ruvo::rooms
