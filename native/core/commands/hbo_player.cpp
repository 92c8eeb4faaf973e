#include "core/commands/hbo_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "core/app_context.h"
#include "core/hbo_domains.h"
#include "core/replies.h"

namespace ruvo {
namespace {

constexpr std::string_view kStreamingView = "hbo";
constexpr double kLongestSeekSec = 86400;

struct PlayerAction {
    std::string_view name;
    // What the action's value must be; null for actions that take none.
    bool (*value_ok)(double);
    bool as_switch;  // the value goes in as the digit 1 or 0
};

constexpr PlayerAction kActions[] = {
    {"play", nullptr, false},
    {"pause", nullptr, false},
    {"seek", [](double v) { return std::isfinite(v) && v >= 0 && v <= kLongestSeekSec; }, false},
    {"rate", [](double v) { return v >= 0.5 && v <= 2; }, false},
    {"volume", [](double v) { return v >= 0 && v <= 1; }, false},
    {"overlay", [](double) { return true; }, true},
    {"controls", [](double) { return true; }, true},
};

// The diagnostics as indented JSON; "" when they cannot be written as text.
std::string indented(const nlohmann::json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        return "";
    }
}

// The diagnostics tell what the user watched: the file is the user's alone, as are the
// program's other files, also when an earlier version left it readable by others.
void write_diagnostics(const nlohmann::json& diag) {
    const auto file = diagnostics_file();
    if (!file) return;
    std::error_code ignored;
    std::filesystem::create_directories(file->parent_path(), ignored);
    const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    const std::string whole = indented(diag);
    std::string_view text = whole;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace

std::string shortest_decimal(double value) {
    if (value == 0) value = 0;  // -0 prints as 0: only negative values carry a sign
    char text[400];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return error == std::errc() ? std::string(text, end) : "0";
}

std::optional<std::string> player_script(std::string_view action, std::optional<double> value) {
    for (const PlayerAction& known : kActions) {
        if (known.name != action) continue;
        std::string script = "window.__ruvoHbo&&window.__ruvoHbo.cmd('" + std::string(action) + "'";
        if (known.value_ok) {
            if (!value || !known.value_ok(*value)) return std::nullopt;
            script += "," + (known.as_switch ? std::string(*value > 0.5 ? "1" : "0") : shortest_decimal(*value));
        }
        return script + ")";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> diagnostics_file() {
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        data = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return data / kAppIdentifier / "hbo-diag.json";
}

void hbo_cmd(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("hbo_cmd", payload);
    const auto action = args.text("action");
    const auto value = args.optional_number("value");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (!env.shell.has_streaming_view()) return std::move(resolver).reply(error_reply("no-hbo"));
    const auto script = player_script(*action, value);
    if (!script) return std::move(resolver).reply(error_reply("action"));
    const auto failure = env.shell.eval_in_streaming_view(*script);
    std::move(resolver).reply(failure ? error_reply(*failure) : ok_reply(nullptr));
}

void hbo_report(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("hbo_report", payload);
    auto state = args.any("state");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    // The access check lets only "hbo" call this; a second test costs nothing.
    if (env.caller != kStreamingView) return std::move(resolver).reply(nullptr);
    // The bridge script sends them once per document; a page that sends them with every report
    // does not get the file rewritten each time.
    if (state->is_object() && state->contains("diag")) {
        const std::uint64_t document = env.shell.streaming_view_document();
        if (env.state.diagnostics_document != document) {
            env.state.diagnostics_document = document;
            write_diagnostics((*state)["diag"]);
        }
    }
    std::string url = normalised_url(env.shell.streaming_view_uri()).value_or("");
    const nlohmann::json event{{"state", std::move(*state)}, {"url", std::move(url)}};
    env.shell.emit("main", "hbo-state", event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::move(resolver).reply(nullptr);
}

}  // namespace ruvo
