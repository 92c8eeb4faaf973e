/*
 * Finds a room join code in deep-link URLs, either from the process arguments at start-up or from
 * links opened later. A code is accepted only from a URL with the deep-link scheme whose host and
 * path read join/ followed by eight characters of the join alphabet, upper-cased. At start-up the
 * code is stored as a pending join; a later open also tells the main page and brings its window
 * forward.
 */
#include "core/deep_links.h"

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "core/schemes.h"
#include "core/url.h"

namespace ruvo {
namespace {

std::optional<std::string> join_code(const Url& url) {
    if (url.scheme != kDeepLinkScheme) return std::nullopt;
    // Host and path are joined, so host "join" with path "/k7mp2xq9/" gives "join/k7mp2xq9/",
    // which becomes code "K7MP2XQ9" after the trimming and upper-casing below.
    const std::string joined = url.host.value_or("") + url.path;
    std::string_view rest = joined;
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (!rest.starts_with("join/")) return std::nullopt;
    rest.remove_prefix(5);
    while (rest.ends_with('/')) rest.remove_suffix(1);
    std::string code(rest);
    for (char& c : code) {
        // Only ASCII lower-case letters are raised, and the alphabet check runs on the raised
        // text.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The length is counted in bytes after trailing slashes are removed.
    if (code.size() != 8) return std::nullopt;
    for (char c : code) {
        if (kJoinCodeAlphabet.find(c) == std::string_view::npos) return std::nullopt;
    }
    return code;
}

}  // namespace

std::optional<std::string> join_code_from_urls(std::span<const std::string> urls) {
    for (const std::string& text : urls) {
        if (const auto url = parse_absolute_url(text)) {
            // The first URL that yields a code wins, and later ones are not looked at.
            if (auto code = join_code(*url)) return code;
        }
    }
    return std::nullopt;
}

std::optional<std::string> link_from_args(std::span<const std::string> args) {
    // Only a single argument after the program name counts; any other count gives no link.
    if (args.size() != 2) return std::nullopt;
    const auto url = parse_absolute_url(args[1]);
    if (!url || url->scheme != kDeepLinkScheme) return std::nullopt;
    return args[1];
}

void setup_deep_links(AppState& state, std::span<const std::string> process_args) {
    const auto link = link_from_args(process_args);
    if (!link) return;
    // The one link is viewed as a one-element span.
    if (auto code = join_code_from_urls(std::span(&*link, 1))) state.pending_join.replace(std::move(code));
}

void on_deep_link_open(AppState& state, Shell& shell, std::span<const std::string> urls) {
    for (const std::string& text : urls) {
        // If any URL fails to parse, the whole batch is ignored, even when another URL carries a
        // code.
        if (!parse_absolute_url(text)) return;
    }
    auto code = join_code_from_urls(urls);
    if (!code) return;
    state.pending_join.replace(code);
    shell.emit("main", kJoinEvent, write_json(*code));
    shell.restore_and_focus_main();
}

void on_second_instance(AppState& state, Shell& shell, std::span<const std::string> args) {
    // The main window is brought forward whether or not the arguments held a link; with a code it
    // happens twice.
    if (const auto link = link_from_args(args)) on_deep_link_open(state, shell, std::span(&*link, 1));
    shell.restore_and_focus_main();
}

}  // namespace ruvo
