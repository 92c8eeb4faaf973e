/*
 * Sends requests to the rooms server with the user's bearer credential and turns the replies into
 * results. Each request first waits on fresh_id_token. Only with a credential does it send through
 * state.rooms_http to state.rooms_url plus the path, so a credential failure sends nothing.
 * authorized_request parses the body leniently, rooms_post builds on it by accepting one status,
 * and authorized_get leaves the body raw. The helpers read reply members, map replies and statuses
 * to failure texts, and check the shape of room codes.
 */
#include "core/rooms_request.h"

#include "common/json_text.h"
#include "core/app_state.h"
#include "core/auth/token_refresh.h"

namespace ruvo {

nlohmann::json rooms_body(std::string_view body) {
    // With no callback and exceptions off, a malformed, empty or trailing-text body gives a
    // discarded value instead of throwing, and that becomes {}.
    nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    return value.is_discarded() ? nlohmann::json::object() : value;
}

void authorized_request(AppState& state, const Spawn& resume, std::string path, nlohmann::json body,
                        UniqueFunction<void(Result<RoomsReply>)> done) {
    fresh_id_token(state, resume,
                   [&state, path = std::move(path), body = std::move(body),
                    done = std::move(done)](Result<std::string> credential) mutable {
                       if (!credential) return done(Result<RoomsReply>::failure(credential.error()));
                       const auto response = state.rooms_http.send(
                           {"POST",
                            state.rooms_url + path,
                            {{"Authorization", "Bearer " + credential.value()}, {"Content-Type", "application/json"}},
                            write_json(body),
                            std::nullopt});
                       if (!response) return done(Result<RoomsReply>::failure(response.error()));
                       done(RoomsReply{static_cast<int>(response->status), rooms_body(response->body)});
                   });
}

void rooms_post(AppState& state, const Spawn& resume, std::string path, nlohmann::json body, int accepted,
                UniqueFunction<void(Result<nlohmann::json>)> done) {
    authorized_request(state, resume, std::move(path), std::move(body),
                       [accepted, done = std::move(done)](Result<RoomsReply> reply) mutable {
                           if (!reply) return done(Result<nlohmann::json>::failure(reply.error()));
                           // Only the exact accepted status counts. For example, with accepted
                           // 201, a 200 reply fails with the reply's error text or "http".
                           if (reply->status != accepted) {
                               return done(Result<nlohmann::json>::failure(reply_failure(reply->value)));
                           }
                           done(std::move(reply->value));
                       });
}

void authorized_get(AppState& state, const Spawn& resume, std::string path,
                    UniqueFunction<void(Result<HttpResponse>)> done) {
    fresh_id_token(state, resume,
                   [&state, path = std::move(path), done = std::move(done)](Result<std::string> credential) mutable {
                       if (!credential) return done(Result<HttpResponse>::failure(credential.error()));
                       done(state.rooms_http.send({"GET",
                                                   state.rooms_url + path,
                                                   {{"Authorization", "Bearer " + credential.value()}},
                                                   "",
                                                   std::nullopt}));
                   });
}

nlohmann::json reply_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto member = value.find(key);
    // A copy is returned, so the caller may keep it after the reply is gone.
    return member == value.end() ? nlohmann::json(nullptr) : *member;
}

namespace {

bool is_room_code_of(std::string_view code, bool lower_case_too) {
    // A code must be exactly eight bytes. "K7MP2XQ9" passes both checks, while "k7mp2xq9" passes
    // only is_room_code.
    if (code.size() != 8) return false;
    for (const char c : code) {
        const bool fits = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (lower_case_too && c >= 'a' && c <= 'z');
        if (!fits) return false;
    }
    return true;
}

}  // namespace

bool is_ticket_code(std::string_view code) {
    return is_room_code_of(code, false);
}

bool is_room_code(std::string_view code) {
    return is_room_code_of(code, true);
}

std::string reply_failure(const nlohmann::json& value) {
    if (value.is_object()) {
        const auto error = value.find("error");
        // A non-string error, such as a number, falls through to "http".
        if (error != value.end() && error->is_string()) return error->get<std::string>();
    }
    return "http";
}

std::string status_failure(int status) {
    return "http-" + std::to_string(status);
}

}  // namespace ruvo
