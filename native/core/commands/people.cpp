/*
 * Lets the page's social layer reach the rooms server only on a fixed set of paths. is_social_path
 * first checks an optional "uid" query and a leading "/". It then splits the rest into segments
 * and matches them against kSocialPaths, where "*" slots take identifiers. people checks the
 * arguments and the path before any request goes out. It sends a GET through authorized_get for
 * the three read paths when there is no body, and a POST through rooms_post for everything else.
 */
#include "core/commands/people.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/replies.h"
#include "core/rooms_request.h"

namespace ruvo {
namespace {

// Rows of up to four segments; an empty word ends a row, and kId marks an identifier.
constexpr std::string_view kId = "*";

// Unused slots are empty string_views, and matches takes a row's length from the first empty slot:
// {"v1","me"} has length 2.
constexpr std::array<std::array<std::string_view, 4>, 18> kSocialPaths{{
    {"v1", "me"},
    {"v1", "feed"},
    {"v1", "film"},
    {"v1", "users"},
    {"v1", "diary"},
    {"v1", "lists"},
    {"v1", "friends"},
    {"v1", "invites"},
    {"v1", "watchlist"},
    {"v1", "favorites"},
    {"v1", "me", "profile"},
    {"v1", "diary", kId},
    {"v1", "diary", kId, "remove"},
    {"v1", "lists", kId, "remove"},
    {"v1", "friends", kId, "accept"},
    {"v1", "friends", kId, "decline"},
    {"v1", "friends", kId, "remove"},
    {"v1", "invites", kId, "dismiss"},
}};

// The paths read with GET when the page sends no body; every other request is a POST.
constexpr std::array<std::string_view, 3> kReadPaths{"/v1/feed", "/v1/film", "/v1/me"};

bool is_ident(std::string_view text) {
    // An identifier has 1 to 128 ASCII letters, digits, '-' or '_'. Dots, '%', '/', spaces and
    // control bytes all fail.
    if (text.empty() || text.size() > 128) return false;
    for (const char c : text) {
        const bool fits =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!fits) return false;
    }
    return true;
}

// Splits on every '/', keeping empty segments. "v1/me/" gives "v1", "me", "", so it matches no
// two-segment row.
std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> segments;
    for (;;) {
        const auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return segments;
        path.remove_prefix(slash + 1);
    }
}

bool matches(const std::vector<std::string_view>& segments, const std::array<std::string_view, 4>& row) {
    // The row's length is 4 when no slot is empty.
    const auto length = static_cast<std::size_t>(std::ranges::find(row, std::string_view()) - row.begin());
    if (segments.size() != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        // A literal "*" segment is not an identifier, so it never fills a "*" slot.
        const bool fits = row[i] == kId ? is_ident(segments[i]) : segments[i] == row[i];
        if (!fits) return false;
    }
    return true;
}

}  // namespace

bool is_social_path(std::string_view path) {
    const auto mark = path.find('?');
    std::string_view part = path.substr(0, mark);
    if (mark != std::string_view::npos) {
        const std::string_view query = path.substr(mark + 1);
        // The query may be empty ("/v1/film?") or exactly uid= followed by one identifier. Another
        // name, a second parameter or a second '?' all fail the identifier check.
        if (!query.empty() && !(query.starts_with("uid=") && is_ident(query.substr(4)))) return false;
    }
    // The path is appended to the server's address as it stands: without its leading "/" it
    // would name another host ("https://rooms.example" + "v1/me").
    if (!part.starts_with('/')) return false;
    // All leading slashes are dropped before matching, so "//v1/me" matches like "/v1/me" yet is
    // sent as given. std::min keeps "/" from removing past the end: it leaves "", which no row
    // matches.
    part.remove_prefix(std::min(part.find_first_not_of('/'), part.size()));
    const auto segments = segments_of(part);
    for (const auto& row : kSocialPaths) {
        if (matches(segments, row)) return true;
    }
    return false;
}

void people(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("people", payload);
    const auto path = args.text("path");
    const auto body = args.optional_any("body");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (!is_social_path(*path)) return std::move(resolver).reply(error_reply("path"));

    // The path without its query picks the method, so "/v1/film?uid=x" counts as "/v1/film".
    const std::string_view part = std::string_view(*path).substr(0, path->find('?'));
    // A body given as null also reaches this branch, as the tests show.
    if (!body && std::ranges::find(kReadPaths, part) != kReadPaths.end()) {
        return authorized_get(
            env.state, env.spawn, *path, [resolver = std::move(resolver)](Result<HttpResponse> response) mutable {
                if (!response) return std::move(resolver).reply(error_reply(response.error()));
                // Any status outside 200 through 299 becomes status_failure's text; a 401 answers
                // "http-401".
                if (response->status < 200 || response->status > 299) {
                    return std::move(resolver).reply(error_reply(status_failure(static_cast<int>(response->status))));
                }
                // rooms_body shapes the server's body into the reply object; a body that is not
                // JSON still answers ok.
                std::move(resolver).reply(ok_reply(rooms_body(response->body)));
            });
    }
    // With no body, an empty object is sent. 200 is the status rooms_post expects; a 201 answers
    // "http".
    rooms_post(env.state, env.spawn, *path, body.value_or(nlohmann::json::object()), 200,
               [resolver = std::move(resolver)](Result<nlohmann::json> reply) mutable {
                   // Failures from rooms_post are passed on as their error text, such as
                   // "unauthenticated", "not-found" or "reply".
                   if (!reply) return std::move(resolver).reply(error_reply(reply.error()));
                   std::move(resolver).reply(ok_reply(reply.value()));
               });
}

}  // namespace ruvo
