/*
 * Decides which webview, on which top-level page, may call which command, and how large its calls
 * may be. The grant table is built once from the command list. The main webview gets a local grant
 * for every command but the streaming page's. That command gets a local grant plus a wildcard and
 * an exact remote pattern for each of the first two streaming domains. acl_allows looks the
 * command up, parses the top-level address once, and accepts if any grant matches both the origin
 * and the webview label.
 */
#include "core/acl.h"

#include <algorithm>

#include "core/commands.h"
#include "core/deployment.h"
#include "core/schemes.h"
#include "core/url.h"

namespace ruvo {
namespace {

constexpr std::string_view kMainWebview = "main";
constexpr std::string_view kStreamingWebview = "hbo";
// Far above any real snapshot of the streaming page (its diagnostics included).
constexpr std::size_t kLongestStreamingCall = 1024 * 1024;

GrantTable build_grant_table() {
    GrantTable table;
    for (const CommandSpec& command : kCommands) {
        if (command.name == kStreamingPageCommand) continue;
        table[std::string(command.name)].push_back({true, "", {std::string(kMainWebview)}});
    }
    auto& streaming = table[std::string(kStreamingPageCommand)];
    streaming.push_back({true, "", {std::string(kStreamingWebview)}});
    // The two web-player domains come first in the deployment's list.
    for (std::size_t i = 0; i < 2 && i < deployment::kHboDomains.size(); ++i) {
        const std::string domain(deployment::kHboDomains[i]);
        streaming.push_back({false, "https://*." + domain, {std::string(kStreamingWebview)}});
        streaming.push_back({false, "https://" + domain, {std::string(kStreamingWebview)}});
    }
    return table;
}

// A missing or unparsable address is never local.
bool is_local(const std::optional<Url>& url) {
    return url && url->scheme == kPageScheme;
}

// Patterns name no path, so any path, query and fragment match.
bool matches_remote(std::string_view pattern, const std::optional<Url>& url) {
    constexpr std::string_view kHttps = "https://";
    if (!url || url->scheme != "https" || !url->host || !pattern.starts_with(kHttps)) return false;
    std::string_view host_pattern = pattern.substr(kHttps.size());
    const std::string& host = *url->host;
    if (host_pattern.starts_with("*.")) {
        const std::string_view suffix = host_pattern.substr(1);  // ".domain"
        return host.size() > suffix.size() && std::string_view(host).ends_with(suffix);
    }
    return host == host_pattern;
}

bool grant_matches(const CommandGrant& grant, std::string_view label, const std::optional<Url>& url) {
    // A local grant admits only local pages, and a remote grant only non-local ones.
    const bool origin_ok = grant.local ? is_local(url) : (!is_local(url) && matches_remote(grant.remote_pattern, url));
    if (!origin_ok) return false;
    return std::find(grant.webviews.begin(), grant.webviews.end(), label) != grant.webviews.end();
}

}  // namespace

const GrantTable& grant_table() {
    static const GrantTable table = build_grant_table();
    return table;
}

bool acl_allows(std::string_view webview_label, std::string_view top_level_uri, std::string_view command) {
    const auto it = grant_table().find(command);
    // Unknown commands are refused before the address is parsed.
    if (it == grant_table().end()) return false;
    const auto url = parse_absolute_url(top_level_uri);
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const CommandGrant& grant) { return grant_matches(grant, webview_label, url); });
}

bool acl_allows_listening(std::string_view webview_label, std::string_view top_level_uri) {
    return webview_label == kMainWebview && is_local(parse_absolute_url(top_level_uri));
}

std::string acl_refusal(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::optional<std::size_t> longest_call(std::string_view webview_label) {
    // Any label other than main, known or not, gets the 1 MiB bound. A call of exactly 1,048,576
    // bytes still fits.
    if (webview_label == kMainWebview) return std::nullopt;
    return kLongestStreamingCall;
}

bool call_fits(std::string_view webview_label, std::size_t size) {
    const auto longest = longest_call(webview_label);
    return !longest || size <= *longest;
}

}  // namespace ruvo
