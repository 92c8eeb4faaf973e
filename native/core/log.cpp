/*
 * Prints a prefixed line to stderr; the precision bounds views that lack a terminator.
 */
#include "core/log.h"

#include <cstdio>

namespace ruvo {

void log_error(std::string_view text) {
    std::fprintf(stderr, "ruvo: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace ruvo
