#pragma once

// The script that ruvo-e2e runs in the page (RUVO_E2E_SCRIPT) is one file: a test makes it from
// the helpers that the page scripts share (tests/page-kit.js) and its own script.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/testing/process.h"

namespace ruvo::testing {

// Writes `settings` as window.e2e, then the shared helpers and the script at `script_path`,
// together in one block so that none of their names reach the page's globals, to `name` in
// `folder`; returns the file's path.
std::string page_script(const TempDir& folder, const std::string& name, const nlohmann::json& settings,
                        const std::string& script_path);

// How long a page script may say nothing before a test takes it as hung: longer than any of its
// bounded waits (the longest, twenty of the page's commands of ten seconds each), so that only
// a hang, never a slow machine, ends a test there.
inline constexpr std::chrono::seconds kPageSilenceHang{300};

}  // namespace ruvo::testing
