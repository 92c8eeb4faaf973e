#pragma once

#include <optional>
#include <string>

namespace ruvo {

// 32 random bytes from the system as 64 lower-case hex characters: a secret that a local
// peer must show back. None when the system has no secure randomness to give.
std::optional<std::string> random_token();

}  // namespace ruvo
