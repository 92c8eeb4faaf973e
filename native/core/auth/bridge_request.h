#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo {

// What the sign-in page POSTs back: the ticket it was handed and the Google ID token.
struct SignInResult {
    std::string ticket;
    std::string id_token;
    bool operator==(const SignInResult&) const = default;
};

// At most this many bytes of a request body are read; the rest is not looked at.
inline constexpr std::size_t kMaxBridgeBody = 30'000;
// An accepted Google ID token is this long, in bytes, both ends included.
inline constexpr std::size_t kMinIdToken = 50;
inline constexpr std::size_t kMaxIdToken = 19'999;

// Reads {"ticket": text, "idToken": text} (each once, other members skipped) or the array
// [ticket, idToken]; only whitespace may follow.
std::optional<SignInResult> read_sign_in_body(std::string_view text);

// Equal only when both have the same bytes; texts of equal length are compared over all
// their bytes, so the time taken does not say where they differ.
bool tickets_match(std::string_view received, std::string_view expected);

// One request as the receiver's server read it.
struct BridgeRequest {
    std::string method;
    std::string target;
    std::vector<std::string> origins;  // the values of every "Origin" header
    std::string body;                  // at most kMaxBridgeBody bytes
};

struct BridgeReply {
    int status = 0;
    bool cors = false;                    // whether the four CORS headers go with it
    std::optional<std::string> id_token;  // set on the one reply that completes the sign-in
    bool operator==(const BridgeReply&) const = default;
};

// How the receiver answers one request, for the expected ticket and the sign-in page's origin.
BridgeReply judge_bridge_request(const BridgeRequest& request, std::string_view expected_ticket,
                                 std::string_view sign_in_origin);

}  // namespace ruvo
