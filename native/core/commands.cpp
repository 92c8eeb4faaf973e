#include "core/commands.h"

#include <algorithm>

namespace ruvo {

std::optional<CommandSpec> find_command(std::string_view name) {
    const auto it =
        std::find_if(kCommands.begin(), kCommands.end(), [&](const CommandSpec& spec) { return spec.name == name; });
    if (it == kCommands.end()) return std::nullopt;
    return *it;
}

}  // namespace ruvo
