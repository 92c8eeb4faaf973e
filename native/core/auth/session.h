#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/async_lock.h"
#include "core/auth/credential_store.h"
#include "core/unique_function.h"

namespace ruvo {

struct AppState;

// The persisted part of a session.
struct Stored {
    std::string refresh_token;
    std::string uid;
    std::string name;
    bool operator==(const Stored&) const = default;
};

// The signed-in user's session, in memory only. An empty id_token or expires_at_ms 0 means
// the next use fetches a token.
struct Session {
    std::string id_token;
    Stored stored;
    std::uint64_t expires_at_ms = 0;  // milliseconds since the Unix epoch
    bool operator==(const Session&) const = default;
};

// The signed-in user as the page sees it.
struct Me {
    std::string uid;
    std::string name;
    bool dev = false;
    bool operator==(const Me&) const = default;
};

// The session behind its lock. Whoever holds the lock may hold it across the token request,
// so that concurrent callers wait and then reuse the fresh token; waiting holds no thread.
struct SessionSlot {
    AsyncLock lock;
    std::optional<Session> session;
    // Refreshes that ended without a token (changed under the lock), and the last one's text:
    // callers that waited while one failed take its failure instead of asking again.
    std::atomic<std::uint64_t> failed_refreshes{0};
    std::string last_refresh_failure;
    // When the last refresh found no identity service to answer it (a time-out, no connection);
    // unset once one answers.
    std::optional<std::chrono::steady_clock::time_point> unreachable_at;
};

// The stored text: {"refresh_token":…,"uid":…,"name":…} in this order, compact, with only
// the quotation mark, the reverse solidus and control characters escaped.
std::string stored_text(const Stored& stored);

// Reads a stored text: the three members as strings, once each, in any order, other
// members ignored, only whitespace after the object.
std::optional<Stored> read_stored_text(std::string_view text);

// The stores of the desktop hold at most this many UTF-16 code units of secret.
inline constexpr std::size_t kMaxStoredUtf16Units = 1280;

// The stored session at start-up, with no token yet; nothing on any failure, and an entry
// that cannot be read is left as it is.
std::optional<Session> load_session(CredentialStore& store);

// Writes the stored text; failures (a text over the size limit included) are ignored.
void save_session(CredentialStore& store, const Stored& stored);

// Signs out locally: once the session is free the session becomes none, then the entry is
// deleted (failures ignored) and `done` runs. A caller that waits goes on through `resume`.
void clear_session(AppState& state, const Spawn& resume, UniqueFunction<void()> done);

// The development user at once, else the session's user once the session is free, else
// nothing. Makes no request.
void current_user(AppState& state, const Spawn& resume, UniqueFunction<void(std::optional<Me>)> done);

nlohmann::json me_to_json(const Me& me);

// Milliseconds since the Unix epoch by the wall clock, sub-millisecond parts cut off;
// 0 for a clock set before the epoch.
std::uint64_t now_ms();

}  // namespace ruvo
