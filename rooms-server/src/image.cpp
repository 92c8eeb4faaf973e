/*
 * Recognises an image format from its leading signature bytes and names stored images by a hex
 * string derived from a SHA-256 digest of their bytes.
 */
#include "image.h"

#include "common/hex.h"

#include <openssl/sha.h>

namespace ruvo::rooms {

std::optional<std::string> image_content_type(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
    // The size check keeps substr(8, 4) from running past the end of short input.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") {
        return "image/webp";
    }
    return std::nullopt;
}

std::string image_id(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // Only the first 16 of the digest's 32 bytes are used, which is why is_image_id expects 32
    // characters.
    return to_hex(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

bool is_image_id(std::string_view text) {
    if (text.size() != 32) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace ruvo::rooms
