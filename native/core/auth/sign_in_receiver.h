#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/auth/bridge_request.h"

namespace ruvo {

// The one-shot HTTP server on 127.0.0.1 that the sign-in page in the browser posts its
// result to. It accepts connections and reads requests on a thread of its own and queues
// each complete request; nobody answers them until the receiver waits. Destroying it closes
// the port and drops what is still queued.
class SignInServer {
public:
    // Binds 127.0.0.1 at a port the system picks and starts accepting. Fails with the
    // system's error text.
    static Result<std::unique_ptr<SignInServer>> bind();
    virtual ~SignInServer() = default;

    virtual int port() const = 0;

    // The next queued request, waiting at most `limit`; the answer goes back with `reply`.
    struct Pending {
        BridgeRequest request;
        std::shared_ptr<void> connection;
    };
    virtual std::optional<Pending> next(std::chrono::milliseconds limit) = 0;
    // Sends the empty reply with this status (and the CORS headers for `sign_in_origin` when
    // asked), waiting a short while for it to be written; a reply that cannot go is dropped.
    virtual void reply(const Pending& pending, const BridgeReply& reply, std::string_view sign_in_origin) = 0;
};

// Each wait for the next request lasts at most this long, so the deadline is seen in time.
inline constexpr std::chrono::milliseconds kBridgePoll{500};

// Answers requests one after another until one completes the sign-in with `expected_ticket`
// (its Google ID token is the result) or `wait` has passed, or `ending` is stopped ("timeout"
// for both); then releases the server. Blocks its thread throughout.
Result<std::string> run_auth_bridge(std::string expected_ticket, std::unique_ptr<SignInServer> server,
                                    std::string_view sign_in_origin, std::chrono::milliseconds wait,
                                    std::stop_token ending = {});

}  // namespace ruvo
