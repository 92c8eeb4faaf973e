#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/async_lock.h"
#include "core/unique_function.h"

namespace ruvo {

struct AppState;

// A cached ID token is handed out only while it expires more than this much later than now.
inline constexpr std::uint64_t kTokenReuseMarginMs = 300'000;
// The lifetime used when the identity service's lifetime text is not a plain number.
inline constexpr std::uint64_t kDefaultTokenLifetimeSeconds = 3600;

// After a refresh that reached no identity service, callers within this time get its failure
// without asking again: the rest of a burst of commands, which would each wait a whole
// time-out in turn.
inline constexpr std::chrono::seconds kUnreachableRetryAfter{2};

// The text of a reply body that is not the record we expect.
inline constexpr std::string_view kUndecodableBody = "error decoding response body";

// The bearer credential for a request on the user's behalf: the development user's fixed
// credential, the cached ID token while it is good for more than five minutes, or a new one
// from the identity service's token endpoint. The session lock is held across that request,
// so concurrent callers wait and reuse the new token, or share its failure: at most one
// request is in flight, and one failed request answers everyone who waited for it. `done` runs
// with the credential or a failure: "signed-out", "refresh-failed" (a 400 also signs the user
// out and deletes the stored entry), or the HTTP client's text. A caller that waits for the
// session holds no thread; it goes on through `resume`.
void fresh_id_token(AppState& state, const Spawn& resume, UniqueFunction<void(Result<std::string>)> done);

// Whether a session's token may be handed out at `now`.
bool token_reusable(std::string_view id_token, std::uint64_t expires_at_ms, std::uint64_t now);

// A lifetime text in seconds: an optional "+", then ASCII digits only, within 64 bits;
// anything else gives the default lifetime.
std::uint64_t lifetime_seconds(std::string_view text);

// now + seconds × 1000, held at the largest instant where that does not fit.
std::uint64_t expiry_after(std::uint64_t now, std::uint64_t seconds);

}  // namespace ruvo
