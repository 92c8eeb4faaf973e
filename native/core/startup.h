#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/app_state.h"
#include "core/deployment.h"

namespace ruvo {

// Looks an environment variable up by name; absent when unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

EnvLookup process_environment();

// Every failure of start-up ends the process with this code after writing its text.
inline constexpr int kStartupExitCode = 101;
inline constexpr std::chrono::seconds kHttpTimeout{15};

// The stop texts that main writes itself, in the order of its steps after the state.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr std::string_view kStopThread = "unable to create thread with 8MiB stack";  // + ": " + error
inline constexpr std::string_view kStopContext = "the generated application context failed during its creation";
inline constexpr std::string_view kStopBuild = "erro ao iniciar o ruvo.";  // + ": " + error
inline constexpr std::string_view kStopSetup = "Failed to setup app: ";    // + error

// The stop texts of start_app_state.
inline constexpr std::string_view kStopBackendConfig = "firebase config";  // + ": " + parser's description
inline constexpr std::string_view kStopApiKey = "apiKey";
inline constexpr std::string_view kStopHttps = "servidor de salas remoto precisa de https";
inline constexpr std::string_view kStopIdentityHttp = "http client";  // + ": " + error
inline constexpr std::string_view kStopRoomsHttp = "http";            // + ": " + error

// Turns the built-in backend configuration, the built-in rooms URL and the environment
// (RUVO_ROOMS, RUVO_DEV_USER, RUVO_ROOM, RUVO_SRC) into the application state, in the
// order start-up fixes, or answers the text to stop with (exit code kStartupExitCode).
// Without a development user the stored session is loaded from `credentials` (none: a
// store that holds nothing); a failure there only leaves the program signed out.
Result<std::shared_ptr<AppState>> start_app_state(const EnvLookup& env,
                                                  std::string_view backend_config = deployment::kBackendConfig,
                                                  std::string_view builtin_rooms_url = deployment::kRoomsUrl,
                                                  std::shared_ptr<CredentialStore> credentials = nullptr);

// Whether a second start is forwarded to the running instance: RUVO_MULTI lifts the rule.
bool single_instance_wanted(const EnvLookup& env);

// Start-up's two tests of a rooms URL, already without trailing "/".
bool is_local_rooms_url(std::string_view url);
bool passes_https_rule(std::string_view url);

}  // namespace ruvo
