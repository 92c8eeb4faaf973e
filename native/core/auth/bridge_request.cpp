/*
 * Decides the reply to each request sent to the sign-in receiver. The origin is checked first,
 * then method and target, then the body's encoding, the ticket, and the token's length. Only a
 * request that passes every check gets the token in its reply.
 */
#include "core/auth/bridge_request.h"

#include "core/json_record.h"
#include "core/utf8.h"

namespace ruvo {

std::optional<SignInResult> read_sign_in_body(std::string_view text) {
    const auto record = JsonRecord::read(text);
    if (!record) return std::nullopt;
    const nlohmann::json& value = record->value();
    if (value.is_array()) {
        // The array form must be exactly two strings; any other length or element type is refused.
        if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
        return SignInResult{value[0].get<std::string>(), value[1].get<std::string>()};
    }
    auto ticket = record->required_text("ticket");
    auto id_token = record->required_text("idToken");
    // If either member is missing or refused by the record, the whole body is rejected.
    if (!ticket || !id_token) return std::nullopt;
    return SignInResult{std::move(*ticket), std::move(*id_token)};
}

bool tickets_match(std::string_view received, std::string_view expected) {
    if (received.size() != expected.size()) return false;
    // All the XOR differences are ORed together with no early exit; "abd" against "abc" leaves
    // 'd'^'c' = 7, which is non-zero, so they do not match.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(received[i] ^ expected[i]);
    }
    return difference == 0;
}

BridgeReply judge_bridge_request(const BridgeRequest& request, std::string_view expected_ticket,
                                 std::string_view sign_in_origin) {
    bool from_sign_in_page = false;
    // Any one of the Origin headers may match, and only byte for byte; a trailing slash or capital
    // letters do not match.
    for (const std::string& origin : request.origins) from_sign_in_page |= origin == sign_in_origin;
    if (!from_sign_in_page) return {403, false, std::nullopt};
    if (request.method == "OPTIONS") return {204, true, std::nullopt};
    if (request.method != "POST" || request.target != "/complete") return {404, true, std::nullopt};

    // Only the first kMaxBridgeBody bytes are judged; a token cut off at that point leaves
    // unterminated JSON and gets a 400.
    const std::string_view body = std::string_view(request.body).substr(0, kMaxBridgeBody);
    // Invalid UTF-8 gets a 500 without the CORS headers, before any JSON is read.
    if (!is_valid_utf8(body)) return {500, false, std::nullopt};
    auto result = read_sign_in_body(body);
    if (!result || !tickets_match(result->ticket, expected_ticket)) return {400, true, std::nullopt};
    if (result->id_token.size() < kMinIdToken || result->id_token.size() > kMaxIdToken) {
        return {400, true, std::nullopt};
    }
    return {200, true, std::move(result->id_token)};
}

}  // namespace ruvo
