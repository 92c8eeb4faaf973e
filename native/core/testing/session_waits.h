/*
 * Wraps the asynchronous session operations so a test can call one and block until it completes.
 * Each helper passes kOnReleasingThread, which runs the continuation on whatever thread delivers
 * it, and fulfils a std::promise from the completion. The calling thread waits on that promise's
 * future. The promise and captured locals live on the caller's stack, which remains valid because
 * get() blocks until the value is set.
 */
#pragma once

#include <functional>
#include <future>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "core/auth/google_sign_in.h"
#include "core/auth/session.h"
#include "core/auth/token_refresh.h"
#include "core/rooms_request.h"

namespace ruvo::testing {

// Where a caller that waited for the session goes on in these helpers: on the thread that
// released it.
inline const Spawn kOnReleasingThread = [](std::function<void()> task) { task(); };

// The session operations, waited for on the calling thread.
inline Result<std::string> wait_fresh_id_token(AppState& state) {
    std::promise<Result<std::string>> answer;
    fresh_id_token(state, kOnReleasingThread, [&](Result<std::string> token) { answer.set_value(std::move(token)); });
    return answer.get_future().get();
}

inline std::optional<Me> wait_current_user(AppState& state) {
    std::promise<std::optional<Me>> answer;
    current_user(state, kOnReleasingThread, [&](std::optional<Me> user) { answer.set_value(std::move(user)); });
    return answer.get_future().get();
}

inline void wait_clear_session(AppState& state) {
    std::promise<void> answer;
    clear_session(state, kOnReleasingThread, [&] { answer.set_value(); });
    answer.get_future().get();
}

// Runs `change` on the session under its lock, and waits for it.
inline void with_session(AppState& state, const std::function<void(std::optional<Session>&)>& change) {
    std::promise<void> done;
    // The change runs while the lock is held, and the hold is released before done is set. So by
    // the time with_session returns, the lock is free for the next caller.
    state.session.lock.acquire(kOnReleasingThread, [&](AsyncLock::Hold hold) {
        change(state.session.session);
        hold.release();
        done.set_value();
    });
    done.get_future().get();
}

inline std::optional<Session> wait_session(AppState& state) {
    std::optional<Session> copy;
    // The copy is taken under the session lock, so it is one coherent value, though the live
    // session may change right after.
    with_session(state, [&](std::optional<Session>& session) { copy = session; });
    return copy;
}

inline Result<Me> wait_complete_sign_in(AppState& state, std::string_view google_id_token) {
    std::promise<Result<Me>> answer;
    complete_sign_in(state, kOnReleasingThread, google_id_token,
                     [&](Result<Me> user) { answer.set_value(std::move(user)); });
    return answer.get_future().get();
}

inline Result<RoomsReply> wait_authorized_request(AppState& state, std::string path, nlohmann::json body) {
    std::promise<Result<RoomsReply>> answer;
    authorized_request(state, kOnReleasingThread, std::move(path), std::move(body),
                       [&](Result<RoomsReply> reply) { answer.set_value(std::move(reply)); });
    return answer.get_future().get();
}

}  // namespace ruvo::testing
