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

Result<nlohmann::json> rooms_post(AppState& state, std::string_view path, const nlohmann::json& body, int accepted) {
    auto reply = authorized_request(state, path, body);
    if (!reply) return Result<nlohmann::json>::failure(reply.error());
    if (reply->status != accepted) return Result<nlohmann::json>::failure(reply_failure(reply->value));
    return std::move(reply->value);
}

Result<HttpResponse> authorized_get(AppState& state, std::string_view path) {
    const auto credential = fresh_id_token(state);
    if (!credential) return Result<HttpResponse>::failure(credential.error());
    return state.rooms_http.send({"GET",
                                  state.rooms_url + std::string(path),
                                  {{"Authorization", "Bearer " + credential.value()}},
                                  "",
                                  std::nullopt});
}

nlohmann::json reply_member(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto member = value.find(key);
    return member == value.end() ? nlohmann::json(nullptr) : *member;
}

namespace {

bool is_room_code_of(std::string_view code, bool lower_case_too) {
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
        if (error != value.end() && error->is_string()) return error->get<std::string>();
    }
    return "http";
}

std::string status_failure(int status) {
    return "http-" + std::to_string(status);
}

}  // namespace ruvo
