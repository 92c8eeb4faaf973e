#include "core/commands/delete_account.h"

#include "common/json_text.h"
#include "core/auth/token_refresh.h"
#include "core/replies.h"
#include "core/rooms_request.h"

namespace ruvo {
namespace {

// Deletes the identity account whose ID token this is; the reply's body is never read.
std::optional<std::string> delete_identity_account(AppState& state, const std::string& id_token) {
    const auto response =
        state.identity_http.send({"POST",
                                  state.identity.identity_toolkit_base + "/v1/accounts:delete?key=" + state.api_key,
                                  {{"Content-Type", "application/json"}},
                                  write_json({{"idToken", id_token}}),
                                  std::nullopt});
    if (!response) return response.error();
    if (response->status < 200 || response->status > 299) return "firebase-" + std::to_string(response->status);
    return std::nullopt;
}

// The last step: signs out locally and answers.
void sign_out_and_answer(AppState& state, const Spawn& resume, Resolver resolver) {
    clear_session(state, resume,
                  [resolver = std::move(resolver)]() mutable { std::move(resolver).reply(ok_reply(nullptr)); });
}

}  // namespace

// The rooms server's data first, the identity account second, the local session last; the
// first failure ends it.
void delete_account(const CommandEnv& env, const Payload&, Resolver resolver) {
    rooms_post(
        env.state, env.spawn, "/v1/me/delete", nlohmann::json::object(), 200,
        [&state = env.state, resume = env.spawn, resolver = std::move(resolver)](Result<nlohmann::json> rooms) mutable {
            if (!rooms) return std::move(resolver).reply(error_reply(rooms.error()));
            if (state.dev_user) return sign_out_and_answer(state, resume, std::move(resolver));
            fresh_id_token(state, resume,
                           [&state, resume, resolver = std::move(resolver)](Result<std::string> token) mutable {
                               if (!token) return std::move(resolver).reply(error_reply(token.error()));
                               if (auto failure = delete_identity_account(state, token.value())) {
                                   return std::move(resolver).reply(error_reply(std::move(*failure)));
                               }
                               sign_out_and_answer(state, resume, std::move(resolver));
                           });
        });
}

}  // namespace ruvo
