/*
 * Reports a room: it checks the code's form, then posts the reason, cut to its first 300
 * characters, to the room's report path with 200 as the expected status. Success answers ok with
 * no data; any failure answers its error text.
 */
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

    rooms_post(env.state, env.spawn, "/v1/rooms/" + *code + "/report", {{"reason", first_characters(*reason, 300)}},
               200, [resolver = std::move(resolver)](Result<nlohmann::json> reply) mutable {
                   std::move(resolver).reply(reply ? ok_reply(nullptr) : error_reply(reply.error()));
               });
}

}  // namespace ruvo
