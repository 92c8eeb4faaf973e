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
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (!is_room_code(*code)) return std::move(resolver).reply(error_reply("code"));

    // Only what the page gave is changed; a visibility other than the two is dropped.
    nlohmann::json body = nlohmann::json::object();
    if (title) body["title"] = first_characters(*title, 80);
    if (visibility == "private" || visibility == "public") body["visibility"] = *visibility;
    const auto reply = authorized_request(env.state, "/v1/rooms/" + *code + "/settings", body);
    if (!reply) return std::move(resolver).reply(error_reply(reply.error()));
    if (reply->status != 200) return std::move(resolver).reply(error_reply(reply_failure(reply->value)));
    std::move(resolver).reply(ok_reply(
        {{"title", reply_member(reply->value, "title")}, {"visibility", reply_member(reply->value, "visibility")}}));
}

}  // namespace ruvo
