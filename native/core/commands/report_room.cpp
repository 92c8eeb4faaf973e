#include "core/commands/report_room.h"

#include "core/replies.h"
#include "core/rooms_request.h"
#include "core/utf8.h"

namespace ruvo {

void report_room(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("report_room", payload);
    const auto code = args.text("code");
    const auto reason = args.text("reason");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (!is_room_code(*code)) return std::move(resolver).reply(error_reply("code"));

    const auto reply =
        rooms_post(env.state, "/v1/rooms/" + *code + "/report", {{"reason", first_characters(*reason, 300)}}, 200);
    if (!reply) return std::move(resolver).reply(error_reply(reply.error()));
    std::move(resolver).reply(ok_reply(nullptr));
}

}  // namespace ruvo
