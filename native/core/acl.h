#pragma once

#include <map>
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

}  // namespace ruvo
