#include "picture/decode.h"

#include <png.h>

namespace ruvo::rooms {

std::optional<Picture> decode_png(std::string_view bytes) {
    // libpng's simplified reader: its own error handling, 8-bit sRGB out of every colour type and
    // depth. An animation's frames are chunks it does not know, so it reads the default image.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    struct Release {
        png_image& image;
        ~Release() { png_image_free(&image); }
    } release{image};
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    Picture picture{image.width, image.height, {}};
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return std::nullopt;
    return picture;
}

}  // namespace ruvo::rooms
