/*
 * Creates a room: reads the arguments, posts a normalised body to the rooms server, and answers
 * the new room's code, title and visibility taken from the server's reply.
 */
#include "core/commands/create_room.h"

#include "core/replies.h"
#include "core/rooms_request.h"
#include "core/utf8.h"

namespace ruvo {

void create_room(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("create_room", payload);
    const auto mode = args.text("mode");
    const auto visibility = args.optional_text("visibility");
    const auto title = args.optional_text("title");
    // A missing or mistyped argument refuses the call before any request goes out.
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());

    // Any mode but "group" goes as "intimate", and any visibility but "public", none included, as
    // "private"; no title sends "", and a longer one is cut to kMaxRoomTitle characters.
    const nlohmann::json body{{"mode", *mode == "group" ? "group" : "intimate"},
                              {"title", first_characters(title.value_or(""), kMaxRoomTitle)},
                              {"visibility", visibility == "public" ? "public" : "private"}};
    // Only status 201 counts as success; the resolver moves into the callback, which settles it on
    // either path.
    rooms_post(env.state, env.spawn, "/v1/rooms", body, 201,
               [resolver = std::move(resolver)](Result<nlohmann::json> reply) mutable {
                   // A failure is answered as an error reply, not a refusal, so the page gets its
                   // error text inside the reply.
                   if (!reply) return std::move(resolver).reply(error_reply(reply.error()));
                   std::move(resolver).reply(ok_reply({{"code", reply_member(reply.value(), "code")},
                                                       {"title", reply_member(reply.value(), "title")},
                                                       {"visibility", reply_member(reply.value(), "visibility")}}));
               });
}

}  // namespace ruvo
