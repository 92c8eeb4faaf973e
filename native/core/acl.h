#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo {

// Where a grant accepts a call from: the program's own page (local), or remote https pages
// whose address matches a pattern "https://D" (host exactly D) or "https://*.D" (any
// subdomain of D, at any depth).
struct CommandGrant {
    bool local = false;
    std::string remote_pattern;  // empty for a local grant
    std::vector<std::string> webviews;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// The grants of the program's commands: the page in "main" holds every command but the
// streaming page's one, on local content; "hbo" holds only that one, on local content or an
// https page of the streaming service's two player domains or their subdomains.
const GrantTable& grant_table();

// Whether the webview, showing this top-level address, may call the command.
bool acl_allows(std::string_view webview_label, std::string_view top_level_uri, std::string_view command);

// Whether the webview may listen to the program's events: only the page in "main".
bool acl_allows_listening(std::string_view webview_label, std::string_view top_level_uri);

// "Command " + name + " not allowed by ACL".
std::string acl_refusal(std::string_view command);

// The longest call a webview may send, in bytes of its message's JSON text; nullopt: no bound.
// The streaming page's reports take a few kilobytes; unbounded, one report of 16 MB grew the
// program by more than a gigabyte on its way to the page, and a flood of 4 MB reports held up
// the page's own commands for seconds. The page in "main" is the program's own.
std::optional<std::size_t> longest_call(std::string_view webview_label);

// Whether a call of this size, in bytes, is within the webview's bound.
bool call_fits(std::string_view webview_label, std::size_t size);

// The refusal of a call beyond the bound (the channel script in the page says the same).
inline constexpr std::string_view kCallTooLong = "call too long";

}  // namespace ruvo
