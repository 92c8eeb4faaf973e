#include "core/rooms_request.h"

#include "core/app_state.h"
#include "core/auth/token_refresh.h"
#include "core/json_text.h"

namespace ruvo {

nlohmann::json rooms_body(std::string_view body) {
    nlohmann::json value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    return value.is_discarded() ? nlohmann::json::object() : value;
}

Result<RoomsReply> authorized_request(AppState& state, std::string_view path, const nlohmann::json& body) {
    const auto credential = fresh_id_token(state);
    if (!credential) return Result<RoomsReply>::failure(credential.error());
    const auto response = state.rooms_http.send(
        {"POST",
         state.rooms_url + std::string(path),
         {{"Authorization", "Bearer " + credential.value()}, {"Content-Type", "application/json"}},
         write_json(body),
         std::nullopt});
    if (!response) return Result<RoomsReply>::failure(response.error());
    return RoomsReply{static_cast<int>(response->status), rooms_body(response->body)};
}

std::string reply_failure(const nlohmann::json& value) {
    if (value.is_object()) {
        const auto error = value.find("error");
        if (error != value.end() && error->is_string()) return error->get<std::string>();
    }
    return "http";
}

std::string status_failure(int status) {
    return "http-" + std::to_string(status);
}

}  // namespace ruvo
