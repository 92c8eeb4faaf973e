/*
 * Gets a ticket for a room's socket. The code is checked, an empty object is posted to the room's
 * ticket path, and the reply's ws path and form-encoded ticket are appended to the socket form of
 * the rooms server address. The answer carries that URL and the reply's room member.
 */
#include "core/commands/ticket.h"

#include "core/replies.h"
#include "core/rooms_request.h"
#include "core/url.h"

namespace ruvo {
namespace {

std::string text_member(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json member = reply_member(value, key);
    // A missing or non-string member gives an empty string, so the URL is still built from the
    // rest.
    return member.is_string() ? member.get<std::string>() : std::string();
}

}  // namespace

std::string socket_base(std::string rooms_url) {
    if (const auto at = rooms_url.find("http"); at != std::string::npos) rooms_url.replace(at, 4, "ws");
    return rooms_url;
}

void ticket(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("ticket", payload);
    const auto code = args.text("code");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (!is_ticket_code(*code)) return std::move(resolver).reply(error_reply("code"));

    rooms_post(env.state, env.spawn, "/v1/rooms/" + *code + "/ticket", nlohmann::json::object(), 200,
               [&state = env.state, resolver = std::move(resolver)](Result<nlohmann::json> reply) mutable {
                   if (!reply) return std::move(resolver).reply(error_reply(reply.error()));
                   const std::string url = socket_base(state.rooms_url) + text_member(reply.value(), "ws") +
                                           "?ticket=" + form_encode(text_member(reply.value(), "ticket"));
                   std::move(resolver).reply(ok_reply({{"room", reply_member(reply.value(), "room")}, {"url", url}}));
               });
}

}  // namespace ruvo
