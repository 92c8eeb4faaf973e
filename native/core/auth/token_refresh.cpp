/*
 * Hands out a bearer credential for the user, refreshing the session's ID token from the identity
 * service when the cached one is near expiry. fresh_id_token notes the failure count, then waits
 * for the session lock. Under the lock, token_for_holder either returns the cached token, repeats
 * a failure that another holder just recorded, or sends the POST built by token_request. A good
 * reply is checked by read_token_reply, turned into an expiry by lifetime_seconds and
 * expiry_after, and written to the session and the credential store. The failure count, failure
 * text and unreachable_at stamp in the session slot let one failed refresh answer every caller
 * that waited for it.
 */
#include "core/auth/token_refresh.h"

#include <limits>

#include "core/app_state.h"
#include "core/json_record.h"
#include "core/url.h"

namespace ruvo {
namespace {

struct TokenReply {
    std::string id_token;
    std::string refresh_token;
    std::string expires_in;
};

// All three fields must come back from required_text; a body JsonRecord::read rejects, or any
// field it yields nothing for, gives nullopt, which the caller reports as kUndecodableBody.
std::optional<TokenReply> read_token_reply(std::string_view body) {
    const auto record = JsonRecord::read(body);
    if (!record) return std::nullopt;
    auto id_token = record->required_text("id_token");
    auto refresh_token = record->required_text("refresh_token");
    auto expires_in = record->required_text("expires_in");
    if (!id_token || !refresh_token || !expires_in) return std::nullopt;
    return TokenReply{std::move(*id_token), std::move(*refresh_token), std::move(*expires_in)};
}

// The refresh token is form-encoded into the body, so a token such as "a+b/c=d e" is sent as
// "a%2Bb%2Fc%3Dd+e". The API key travels in the query string.
HttpRequest token_request(const AppState& state, std::string_view refresh_token) {
    return {"POST",
            state.identity.secure_token_base + "/v1/token?key=" + state.api_key,
            {{"Referer", state.identity.sign_in_origin + "/"}, {"Content-Type", "application/x-www-form-urlencoded"}},
            "grant_type=refresh_token&refresh_token=" + form_encode(refresh_token),
            std::nullopt};
}

// Kept for the callers that waited on this refresh; under the session lock.
Result<std::string> refresh_failed(SessionSlot& slot, std::string text) {
    // The text is stored before the count goes up, so a waiter that sees the count change finds
    // this failure ready to return.
    slot.last_refresh_failure = text;
    ++slot.failed_refreshes;
    return Result<std::string>::failure(std::move(text));
}

}  // namespace

// The first test keeps now + margin from wrapping: at now = UINT64_MAX - 5 the sum would overflow,
// so the token is refused. Otherwise the expiry must lie strictly beyond the margin: now + 300,001
// passes, now + 300,000 fails.
bool token_reusable(std::string_view id_token, std::uint64_t expires_at_ms, std::uint64_t now) {
    return !id_token.empty() && now <= std::numeric_limits<std::uint64_t>::max() - kTokenReuseMarginMs &&
           expires_at_ms > now + kTokenReuseMarginMs;
}

// Before each step the code checks that value × 10 + digit still fits. So "007" gives 7, while
// "18446744073709551616" fails at its last digit and gives the default.
std::uint64_t lifetime_seconds(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return kDefaultTokenLifetimeSeconds;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return kDefaultTokenLifetimeSeconds;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefaultTokenLifetimeSeconds;
        value = value * 10 + digit;
    }
    return value;
}

// First checks that seconds × 1000 fits, then that adding it to now fits. For example,
// expiry_after(1000, 3600) is 3,601,000.
std::uint64_t expiry_after(std::uint64_t now, std::uint64_t seconds) {
    constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
    if (seconds > kLast / 1000 || now > kLast - seconds * 1000) return kLast;
    return now + seconds * 1000;
}

namespace {

// The token, for a caller that holds the session lock.
Result<std::string> token_for_holder(AppState& state, std::uint64_t failures_before) {
    SessionSlot& slot = state.session;
    std::optional<Session>& session = slot.session;
    if (!session) return Result<std::string>::failure("signed-out");
    if (token_reusable(session->id_token, session->expires_at_ms, now_ms())) return session->id_token;
    // A refresh failed while this caller waited for the lock: asking again at once would only
    // add one more whole time-out behind it for every caller in line.
    const bool just_unreachable =
        slot.unreachable_at && std::chrono::steady_clock::now() - *slot.unreachable_at < kUnreachableRetryAfter;
    // failures_before was read before this caller queued, so a different count means a refresh
    // failed during the wait; its text is returned instead of sending a new request.
    if (slot.failed_refreshes != failures_before || just_unreachable) {
        return Result<std::string>::failure(slot.last_refresh_failure);
    }

    // The request runs while the session lock is held, so every other caller waits for this one
    // answer.
    const auto response = state.identity_http.send(token_request(state, session->stored.refresh_token));
    if (!response) {
        // Only a transport failure stamps unreachable_at. Any HTTP answer clears it below, so a
        // refusal does not hold off the next caller.
        slot.unreachable_at = std::chrono::steady_clock::now();
        return refresh_failed(slot, response.error());
    }
    slot.unreachable_at.reset();
    // A 400 drops the session and the stored entry without counting a failed refresh. Waiters then
    // find no session and get "signed-out".
    if (response->status == 400) {
        session.reset();
        (void)state.credentials->remove();
        return Result<std::string>::failure("refresh-failed");
    }
    // Other non-2xx answers keep the session and the stored entry, so a later call sends a new
    // request.
    if (response->status < 200 || response->status > 299) return refresh_failed(slot, "refresh-failed");
    auto reply = read_token_reply(response->body);
    if (!reply) return refresh_failed(slot, std::string(kUndecodableBody));

    session->id_token = std::move(reply->id_token);
    session->expires_at_ms = expiry_after(now_ms(), lifetime_seconds(reply->expires_in));
    // The rotated refresh token replaces the old one in the stored entry before that entry is
    // saved.
    session->stored.refresh_token = std::move(reply->refresh_token);
    save_session(*state.credentials, session->stored);
    return session->id_token;
}

}  // namespace

void fresh_id_token(AppState& state, const Spawn& resume, UniqueFunction<void(Result<std::string>)> done) {
    // The development user gets a fixed credential built from its uid and name, with no lock and
    // no network.
    if (state.dev_user) return done("dev:" + state.dev_user->uid + ":" + state.dev_user->name);
    // Read before queuing for the lock; token_for_holder compares it with the count at its turn.
    const std::uint64_t failures_before = state.session.failed_refreshes;
    state.session.lock.acquire(resume, [&state, failures_before, done = std::move(done)](AsyncLock::Hold hold) mutable {
        auto token = token_for_holder(state, failures_before);
        // Released before done runs, so the next waiter can go on while done is still running.
        hold.release();
        done(std::move(token));
    });
}

}  // namespace ruvo
