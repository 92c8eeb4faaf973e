#include "picture/decode.h"

#include "picture/orientation.h"

// jpeglib.h needs the standard types declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

namespace ruvo::rooms {

namespace {

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

// A file that ends before its picture does is refused: the library would make up the rest.
void on_message(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) on_error(info);
}

// The largest of 1, 2, 4 and 8 whose part of the picture still covers `wanted` pixels.
unsigned shrink_factor(std::uint64_t width, std::uint64_t height, std::uint64_t wanted) {
    unsigned factor = 1;
    while (factor < 8) {
        const std::uint64_t next = 2 * factor;
        if (((width + next - 1) / next) * ((height + next - 1) / next) < wanted) break;
        factor = next;
    }
    return factor;
}

// CMYK as Adobe's programs write it (inverted), or plain, into RGB.
void cmyk_to_rgb(Picture& picture, bool inverted) {
    for (std::size_t at = 0; at < picture.rgba.size(); at += 4) {
        std::uint8_t* p = picture.rgba.data() + at;
        const unsigned k = inverted ? p[3] : 255u - p[3];
        for (int i = 0; i < 3; ++i) {
            const unsigned ink = inverted ? p[i] : 255u - p[i];
            p[i] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
        p[3] = 255;
    }
}

// Between setjmp and a jump only the caller's objects change, so nothing here is left
// undestroyed.
bool read(jpeg_decompress_struct& info, Errors& errors, std::string_view bytes, std::uint64_t wanted, Picture& picture,
          int& orientation) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        orientation = exif_orientation({reinterpret_cast<const char*>(m->data), m->data_length});
        if (orientation != 1) break;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_num = 1;
    info.scale_denom = shrink_factor(info.image_width, info.image_height, wanted);
    jpeg_start_decompress(&info);
    picture.width = info.output_width;
    picture.height = info.output_height;
    picture.rgba.resize(std::size_t{picture.width} * picture.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.rgba.data() + std::size_t{info.output_scanline} * picture.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    if (cmyk) cmyk_to_rgb(picture, info.saw_Adobe_marker);
    return true;
}

}  // namespace

std::optional<Picture> decode_jpeg(std::string_view bytes, std::uint64_t wanted_pixels) {
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    Picture picture;
    int orientation = 1;
    const bool read_whole = read(info, errors, bytes, wanted_pixels, picture, orientation);
    jpeg_destroy_decompress(&info);
    if (!read_whole) return std::nullopt;
    return upright(std::move(picture), orientation);
}

}  // namespace ruvo::rooms
