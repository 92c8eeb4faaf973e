#pragma once
// Profile images: recognised by their content, stored under an id derived from it.

#include <optional>
#include <string>
#include <string_view>

namespace ruvo::rooms {

inline constexpr std::size_t kMaxImageBytes = 20 * 1024 * 1024;

// The content type of a PNG, JPEG, WebP or GIF file judged by its first bytes; none for
// anything else.
std::optional<std::string> image_content_type(std::string_view bytes);

// 32 lower-case hexadecimal digits naming the content (the first half of its SHA-256).
std::string image_id(std::string_view bytes);

bool is_image_id(std::string_view text);

}  // namespace ruvo::rooms
