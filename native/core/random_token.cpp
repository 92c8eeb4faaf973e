/*
 * Fills a fixed buffer from the kernel's getrandom and returns it in hex. A signal interruption is
 * retried, and any other failure gives no token.
 */
#include "core/random_token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include "common/hex.h"

namespace ruvo {
namespace {

constexpr std::size_t kTokenBytes = 32;

bool fill_random(unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A short read moves past the bytes received, so the next call asks only for the rest.
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::optional<std::string> random_token() {
    unsigned char bytes[kTokenBytes];
    if (!fill_random(bytes, sizeof bytes)) return std::nullopt;
    return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace ruvo
