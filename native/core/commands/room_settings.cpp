/*
 * Reads a room code plus an optional title and visibility, checks the code, and posts only the
 * given fields to that room's settings path on the rooms server. The answer carries the title and
 * visibility taken from the server's reply, not the values that were sent.
 */
#include "core/commands/room_settings.h"

#include "core/replies.h"
#include "core/rooms_request.h"
#include "core/utf8.h"

namespace ruvo {

void room_settings(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("room_settings", payload);
    const auto code = args.text("code");
    const auto title = args.optional_text("title");
    const auto visibility = args.optional_text("visibility");
    // A missing or ill-typed argument ends in a refusal, while a well-formed but invalid code gets
    // an ordinary error reply with the word "code".
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (!is_room_code(*code)) return std::move(resolver).reply(error_reply("code"));

    // Only what the page gave is changed; a visibility other than the two is dropped.
    nlohmann::json body = nlohmann::json::object();
    // An over-long title is shortened with first_characters to kMaxRoomTitle rather than rejected.
    if (title) body["title"] = first_characters(*title, kMaxRoomTitle);
    if (visibility == "private" || visibility == "public") body["visibility"] = *visibility;
    // 200 is passed as the status rooms_post expects; the callback owns the resolver, so it
    // answers exactly once, with either the error or the reply members.
    rooms_post(env.state, env.spawn, "/v1/rooms/" + *code + "/settings", std::move(body), 200,
               [resolver = std::move(resolver)](Result<nlohmann::json> reply) mutable {
                   if (!reply) return std::move(resolver).reply(error_reply(reply.error()));
                   std::move(resolver).reply(ok_reply({{"title", reply_member(reply.value(), "title")},
                                                       {"visibility", reply_member(reply.value(), "visibility")}}));
               });
}

}  // namespace ruvo
