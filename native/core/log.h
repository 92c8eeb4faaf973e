#pragma once

#include <string_view>

namespace ruvo {

// One line on standard error, for a failure that has nobody else to tell.
void log_error(std::string_view text);

}  // namespace ruvo
