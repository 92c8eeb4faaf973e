/*
 * Looks a command up by name in a table with a linear search; null when no entry has that name.
 */
#include "core/commands.h"

#include <algorithm>

namespace ruvo {

const CommandSpec* find_command(std::span<const CommandSpec> commands, std::string_view name) {
    const auto it = std::ranges::find(commands, name, &CommandSpec::name);
    return it == commands.end() ? nullptr : &*it;
}

}  // namespace ruvo
