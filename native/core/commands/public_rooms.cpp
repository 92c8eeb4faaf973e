/*
 * Lists the rooms server's public rooms for the page. It reads an optional search text, sends it
 * as the q query of an authorized GET, and turns the answer into a reply in the callback that owns
 * the resolver.
 */
#include "core/commands/public_rooms.h"

#include "core/replies.h"
#include "core/rooms_request.h"
#include "core/url.h"
#include "core/utf8.h"

namespace ruvo {

void public_rooms(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("public_rooms", payload);
    const auto q = args.optional_text("q");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());

    // The search is cut to its first 80 characters, not bytes; a missing or null q still sends an
    // empty "q=".
    const std::string search = first_characters(q.value_or(""), 80);
    authorized_get(
        env.state, env.spawn, "/v1/rooms/public?q=" + form_encode(search),
        [resolver = std::move(resolver)](Result<HttpResponse> response) mutable {
            if (!response) return std::move(resolver).reply(error_reply(response.error()));
            if (response->status < 200 || response->status > 299) {
                return std::move(resolver).reply(error_reply(status_failure(static_cast<int>(response->status))));
            }
            // A body that is not JSON lists no rooms; a JSON body without "rooms" answers null.
            const auto value = nlohmann::json::parse(response->body, nullptr, false);
            // Example: a body of "[1]" is JSON without "rooms" and answers null.
            const nlohmann::json rooms = value.is_discarded() ? nlohmann::json::array() : reply_member(value, "rooms");
            std::move(resolver).reply(ok_reply({{"rooms", rooms}}));
        });
}

}  // namespace ruvo
