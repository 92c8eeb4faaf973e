/*
 * Dispatches the HTTP API. handle splits the target into path segments and a query, and answers
 * 404 to anything outside /v1. It serves images without credentials; for every other route it
 * identifies the caller and records the user in storage before anything else. It then picks a
 * room, account or social route by segment count, method and segment words. Each route gets a
 * RouteContext over the router's storage, ticket book, gateway and its three rate limiters. A
 * StorageError is logged and answered 500, any other exception is answered 500 too, and every
 * reply body is JSON written by json_reply.
 */
#include "router.h"

#include "common/json_text.h"
#include "routes.h"
#include "social/social_routes.h"

#include <chrono>
#include <vector>

namespace ruvo::rooms {

namespace {

using nlohmann::json;

// Splits after a leading slash, keeping empty segments: "/v1/rooms" gives {"v1","rooms"} and
// "/v1/rooms/" gives {"v1","rooms",""}. A path without a leading slash gives an empty list, which
// handle answers with 404.
std::vector<std::string_view> segments_of(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.starts_with('/')) return out;
    path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

}  // namespace

HttpReply with_body_object(const std::string& body, const std::function<HttpReply(const json&)>& handler) {
    // An empty body counts as an empty object. Parsing does not throw, so invalid JSON and a JSON
    // value that is not an object both end in 400 before the handler runs.
    if (body.empty()) return handler(json::object());
    const json value = json::parse(body, nullptr, false);
    if (!value.is_object()) return bad_request();
    return handler(value);
}

// "/v1/img/x" needs none, while "/v1/img" and "/v1/img/a/b" still need one; anything not under v1
// needs one but is answered 404 by handle anyway.
bool needs_credential(std::string_view target) {
    const auto seg = segments_of(target.substr(0, target.find('?')));
    // Outside the API nothing exists; images are public, so that faces load without credentials.
    return seg.size() >= 2 && seg[0] == "v1" && !(seg.size() == 3 && seg[1] == "img");
}

Router::Router(Storage& storage, const Authenticator& auth, TicketBook& tickets, RoomGateway& gateway,
               RouterLimits limits, const SteadyNow& now)
    : storage_(storage),
      auth_(auth),
      tickets_(tickets),
      gateway_(gateway),
      limits_(limits),
      uploads_(limits.uploads_per_hour, std::chrono::hours(1), now),
      tickets_asked_(limits.tickets_per_minute, std::chrono::minutes(1), now),
      reports_(limits.reports_per_hour, std::chrono::hours(1), now) {}

HttpReply Router::handle(const HttpRequest& request) {
    const std::string_view target = request.target;
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const auto seg = segments_of(path);
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    RouteContext ctx{storage_, tickets_, gateway_,    uploads_, tickets_asked_,
                     reports_, limits_,  public_url_, images_,  decode_turn_};

    try {
        if (seg.size() < 2 || seg[0] != "v1") return error_reply(404, "not-found");
        // Reaching here means exactly three segments with "img" second, so seg[2] is in range.
        if (!needs_credential(path)) return get ? serve_image(ctx, seg[2]) : error_reply(404, "not-found");

        // An identity already set on the request takes precedence over the Authorization header.
        const auto identity = request.identity ? request.identity : auth_.identify(request.authorization);
        if (!identity) return error_reply(401, "unauthenticated");
        // Runs for every authenticated request, before any route, so routes always see a stored
        // user record.
        const UserRecord caller = storage_.ensure_user(identity->uid, identity->name, wall_now_ms());

        if (seg[1] == "rooms") {
            if (seg.size() == 2 && post) {
                return with_body_object(request.body, [&](const json& body) { return create_room(ctx, caller, body); });
            }
            if (seg.size() == 3 && seg[2] == "public" && get) return public_rooms(ctx, query);
            if (seg.size() == 4 && post) {
                const std::string code(seg[2]);
                if (seg[3] == "ticket") return room_ticket(ctx, caller, code);
                if (seg[3] == "report") {
                    return with_body_object(request.body,
                                            [&](const json& body) { return report_room(ctx, caller, code, body); });
                }
                if (seg[3] == "settings") {
                    return with_body_object(request.body,
                                            [&](const json& body) { return room_settings(ctx, caller, code, body); });
                }
            }
        } else if (seg[1] == "me" && seg.size() == 3 && post) {
            if (seg[2] == "delete") return delete_account(ctx, caller);
            if (seg[2] == "image") return upload_image(ctx, caller, request, query);
        }
        // Social routes are tried last; when they return nothing the answer is 404.
        if (auto reply = social::route(ctx, caller, request, seg)) return *reply;
        return error_reply(404, "not-found");
    } catch (const StorageError& e) {
        // The storage message goes only to the log; the client sees just the word "storage".
        storage_log_.write(std::string("storage: ") + e.what());
        return error_reply(500, "storage");
    } catch (const std::exception&) {
        return error_reply(500, "internal");
    }
}

HttpReply json_reply(unsigned status, const json& value) {
    HttpReply reply;
    reply.status = status;
    // Names from dev credentials may hold bytes that are not UTF-8; never fail on them.
    reply.body = write_json(value);
    return reply;
}

HttpReply error_reply(unsigned status, std::string_view word) {
    return json_reply(status, json{{"error", word}});
}

HttpReply bad_request() {
    return error_reply(400, "bad-request");
}

// Three outcomes: missing or null gives an empty optional, a string gives its value, and any other
// JSON type is malformed.
Result<std::optional<std::string>> text_member(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return malformed<std::optional<std::string>>();
    return std::optional(it->get<std::string>());
}

}  // namespace ruvo::rooms
