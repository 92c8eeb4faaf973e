/*
 * Turns the built-in backend configuration and environment variables into the shared application
 * state, or into the text start-up stops with. start_app_state reads the API key, settles the
 * rooms URL, creates the HTTP clients, loads the stored session unless a development user is set,
 * and reads the start room and source; the first failing step decides the text.
 * process_environment builds the EnvLookup over the real process environment.
 */
#include "core/startup.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/url.h"
#include "core/utf8.h"

namespace ruvo {
namespace {

using Started = Result<std::shared_ptr<AppState>>;

// With an empty detail the text stands alone: stop(kStopIdentityHttp, "x") gives "http client: x",
// stop(kStopApiKey) just "apiKey".
Started stop(std::string_view text, const std::string& detail = "") {
    return Started::failure(detail.empty() ? std::string(text) : std::string(text) + ": " + detail);
}

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// The name is "Dev" only when there is no ":" at all; the split is at the first ":".
DevUser dev_user_from(const std::string& value) {
    // No trimming: " ana : Ana:B " gives {" ana ", " Ana:B "}, and "ana:" gives an empty name.
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) return {value, "Dev"};
    return {value.substr(0, colon), value.substr(colon + 1)};
}

}  // namespace

EnvLookup process_environment() {
    return [](std::string_view name) -> std::optional<std::string> {
        // Read on each lookup, not once; a value that is not valid UTF-8 reads as absent, just
        // like an unset one.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value || !is_valid_utf8(value)) return std::nullopt;
        return std::string(value);
    };
}

bool is_local_rooms_url(std::string_view url) {
    if (!url.starts_with("http://127.0.0.1") && !url.starts_with("http://localhost")) return false;
    // The loopback name must be the whole host: "http://127.0.0.1.example" or
    // "http://localhost@example" would carry the development credential elsewhere in the clear.
    const auto parsed = parse_absolute_url(url);
    return parsed && parsed->host && (*parsed->host == "127.0.0.1" || *parsed->host == "localhost");
}

bool passes_https_rule(std::string_view url) {
    return url.size() >= 8 && url.starts_with("https://");
}

Started start_app_state(const EnvLookup& env, std::string_view backend_config, std::string_view builtin_rooms_url,
                        std::shared_ptr<CredentialStore> credentials) {
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(backend_config);
    } catch (const nlohmann::json::parse_error& error) {
        return stop(kStopBackendConfig, error.what());
    }
    // A config that is not an object, such as an array, gets the same apiKey stop as a missing or
    // non-string key.
    const auto key = config.is_object() ? config.find("apiKey") : config.end();
    if (key == config.end() || !key->is_string()) return stop(kStopApiKey);
    std::string api_key = key->get<std::string>();

    // value_or replaces only an unset variable: an empty RUVO_ROOMS stays empty and then fails the
    // https rule.
    std::string rooms_url = without_trailing_slashes(env("RUVO_ROOMS").value_or(std::string(builtin_rooms_url)));

    std::optional<DevUser> dev_user;
    if (is_local_rooms_url(rooms_url)) {
        // RUVO_DEV_USER is read only for a loopback URL; with https it is ignored.
        if (const auto value = env("RUVO_DEV_USER")) dev_user = dev_user_from(*value);
    } else if (!passes_https_rule(rooms_url)) {
        return stop(kStopHttps);
    }

    auto identity_http = HttpClient::create(kHttpTimeout);
    if (!identity_http) return stop(kStopIdentityHttp, identity_http.error());

    if (!credentials) credentials = std::make_shared<NoCredentialStore>();
    std::optional<Session> session;
    if (!dev_user) session = load_session(*credentials);

    std::string start_room = env("RUVO_ROOM").value_or("");
    std::string start_src = env("RUVO_SRC").value_or("");
    if (!start_src.starts_with("https://")) start_src.clear();

    auto rooms_http = HttpClient::create(kHttpTimeout);
    if (!rooms_http) return stop(kStopRoomsHttp, rooms_http.error());

    auto state = std::shared_ptr<AppState>(new AppState{
        .api_key = std::move(api_key),
        .dev_user = std::move(dev_user),
        .identity_http = std::move(identity_http).value(),
        .session = {},
        .rooms_url = std::move(rooms_url),
        .start_room = std::move(start_room),
        .start_src = std::move(start_src),
        .rooms_http = std::move(rooms_http).value(),
        .pending_join = {},
        .picked_image = {},
        .credentials = std::move(credentials),
        .identity = {},
        .diagnostics_document = {},
    });
    state->session.session = std::move(session);
    return state;
}

bool single_instance_wanted(const EnvLookup& env) {
    // Any value, even an empty one, lifts the rule.
    return !env("RUVO_MULTI").has_value();
}

}  // namespace ruvo
