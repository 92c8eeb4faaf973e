/*
 * Shrinks a picture with an area-averaging box filter. covers works on one axis. For each output
 * index it gives the first source index and the fraction each source pixel contributes. shrink
 * applies the column covers to each source row through shrink_row, then sums those rows using the
 * row covers. Colours are multiplied by alpha throughout and divided back at the end. shrunk_size
 * picks the target so that the aspect is kept and the area stays within max_pixels.
 */
#include "picture/shrink.h"

#include <algorithm>
#include <cmath>

namespace ruvo::rooms {

namespace {

// Which source pixels an output pixel covers, and how much of each.
struct Cover {
    std::uint32_t first = 0;
    std::vector<float> weights;  // summing to 1
};

// Example: from 5 to 2 gives a scale of 2.5. Output 0 covers [0, 2.5) with weights 0.4, 0.4 and
// 0.2 from first 0. Output 1 covers [2.5, 5) with 0.2, 0.4 and 0.4 from first 2.
std::vector<Cover> covers(std::uint32_t from, std::uint32_t to) {
    std::vector<Cover> out(to);
    const double scale = static_cast<double>(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
        const double begin = i * scale;
        // Clamping to from keeps rounding at the last index from reaching past the source.
        const double end = std::min<double>(from, (i + 1) * scale);
        Cover& cover = out[i];
        cover.first = static_cast<std::uint32_t>(begin);
        for (std::uint32_t s = cover.first; s < from && s < end; ++s) {
            const double part = std::min<double>(end, s + 1) - std::max<double>(begin, s);
            cover.weights.push_back(static_cast<float>(part / scale));
        }
    }
    return out;
}

// One source row shrunk across, its colours multiplied by their opacity.
void shrink_row(const std::uint8_t* row, const std::vector<Cover>& columns, std::vector<float>& out) {
    for (std::size_t x = 0; x < columns.size(); ++x) {
        float sum[4] = {0, 0, 0, 0};
        const std::uint8_t* p = row + std::size_t{columns[x].first} * 4;
        for (const float weight : columns[x].weights) {
            const float alpha = p[3] * weight;
            for (int c = 0; c < 3; ++c) sum[c] += p[c] * alpha;
            sum[3] += alpha;
            p += 4;
        }
        for (int c = 0; c < 4; ++c) out[x * 4 + c] = sum[c];
    }
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> shrunk_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint64_t max_pixels) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    if (pixels <= max_pixels) return {width, height};
    // Example: 4000 × 3000 into 512 × 512 gives a scale of about 0.1478, so 591 × 443, which is
    // 261813 pixels and within 262144.
    const double scale = std::sqrt(static_cast<double>(max_pixels) / static_cast<double>(pixels));
    // Flooring usually keeps the product within the limit. The max of 1 can push it over, and the
    // loop below trims the longer side until it fits.
    auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width * scale));
    auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height * scale));
    while (std::uint64_t{w} * h > max_pixels) (w > h ? w : h) -= 1;
    return {w, h};
}

Picture shrink(Picture picture, std::uint64_t max_pixels) {
    const auto [width, height] = shrunk_size(picture.width, picture.height, max_pixels);
    // A picture already within the limit is returned as it was, with no resampling.
    if (width == picture.width && height == picture.height) return picture;
    const auto columns = covers(picture.width, width);
    const auto rows = covers(picture.height, height);
    Picture out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::vector<float> across(std::size_t{width} * 4), sum(std::size_t{width} * 4);
    const std::size_t stride = std::size_t{picture.width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        std::uint32_t source = rows[y].first;
        for (const float weight : rows[y].weights) {
            // The row weights apply to consecutive source rows from rows[y].first.
            shrink_row(picture.rgba.data() + source++ * stride, columns, across);
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += across[i] * weight;
        }
        std::uint8_t* p = out.rgba.data() + std::size_t{y} * width * 4;
        for (std::size_t x = 0; x < width; ++x, p += 4) {
            const float alpha = sum[x * 4 + 3];
            // A pixel that covered no opacity keeps the zeros the buffer was created with.
            if (alpha <= 0) continue;  // stays transparent
            // Dividing by the summed alpha undoes the premultiplying; adding 0.5 rounds to
            // nearest.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(sum[x * 4 + c] / alpha + 0.5f, 0.0f, 255.0f));
            p[3] = static_cast<std::uint8_t>(std::clamp(alpha + 0.5f, 0.0f, 255.0f));  // the weights sum to 1
        }
    }
    return out;
}

}  // namespace ruvo::rooms
