/*
 * Returns an EnvLookup over a fixed map. The transparent std::less<> comparator lets find take the
 * string_view name directly, and a name not in the map gives nullopt.
 */
#pragma once

#include <map>
#include <string>

#include "core/startup.h"

namespace ruvo::testing {

// An environment that holds exactly these variables.
inline EnvLookup fixed_env(std::map<std::string, std::string, std::less<>> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace ruvo::testing
