/*
 * Turns the persisted session to and from its stored JSON text, loads and saves it through a
 * CredentialStore, and serves sign-out and the current user through the session's AsyncLock. Both
 * users of the lock release their hold before they touch the store or call back. Saving measures
 * the whole text in UTF-16 units, not bytes, because that is the unit the desktop stores limit.
 */
#include "core/auth/session.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "core/app_state.h"
#include "core/json_record.h"

namespace ruvo {
namespace {

// UTF-16 code units of a UTF-8 text: four-byte sequences take two, every other character one.
std::size_t utf16_units(std::string_view utf8) {
    // Example: "é" (C3 A9) gives 1, since A9 is a continuation byte; an emoji (F0 9F 98 80) gives
    // 2, one for its lead byte and one more because that byte is 0xF0 or above.
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a character
        if (byte >= 0xF0) ++units;           // outside the basic plane: a surrogate pair
    }
    return units;
}

}  // namespace

std::string stored_text(const Stored& stored) {
    std::string out = "{\"refresh_token\":";
    append_json_text(out, stored.refresh_token);
    out += ",\"uid\":";
    append_json_text(out, stored.uid);
    out += ",\"name\":";
    append_json_text(out, stored.name);
    out += '}';
    return out;
}

std::optional<Stored> read_stored_text(std::string_view text) {
    const auto record = JsonRecord::read(text);
    if (!record) return std::nullopt;
    auto refresh_token = record->required_text("refresh_token");
    auto uid = record->required_text("uid");
    auto name = record->required_text("name");
    // If any one of the three members is absent or refused, the whole entry is refused; no member
    // is filled with a default.
    if (!refresh_token || !uid || !name) return std::nullopt;
    return Stored{std::move(*refresh_token), std::move(*uid), std::move(*name)};
}

std::optional<Session> load_session(CredentialStore& store) {
    const auto secret = store.read();
    if (!secret) return std::nullopt;
    auto stored = read_stored_text(secret.value());
    if (!stored) return std::nullopt;
    return Session{"", std::move(*stored), 0};
}

void save_session(CredentialStore& store, const Stored& stored) {
    const std::string text = stored_text(stored);
    // The limit applies to the whole text, member names and quoting included. A text over it is
    // never written, so the previous entry stays in the store.
    if (utf16_units(text) > kMaxStoredUtf16Units) return;
    (void)store.write(text);
}

void clear_session(AppState& state, const Spawn& resume, UniqueFunction<void()> done) {
    state.session.lock.acquire(resume, [&state, done = std::move(done)](AsyncLock::Hold hold) mutable {
        state.session.session.reset();
        // The session is dropped before the hold ends, so whoever gets the lock next sees none.
        // The entry is removed even when there was no session in memory.
        hold.release();
        (void)state.credentials->remove();
        done();
    });
}

void current_user(AppState& state, const Spawn& resume, UniqueFunction<void(std::optional<Me>)> done) {
    if (state.dev_user) return done(Me{"dev-" + state.dev_user->uid, state.dev_user->name, true});
    state.session.lock.acquire(resume, [&state, done = std::move(done)](AsyncLock::Hold hold) mutable {
        std::optional<Me> user;
        if (const auto& session = state.session.session) user = Me{session->stored.uid, session->stored.name, false};
        // The user is copied out while the hold is held, so later changes to the session do not
        // reach `done`, and `done` runs with the lock already free.
        hold.release();
        done(std::move(user));
    });
}

nlohmann::json me_to_json(const Me& me) {
    return {{"uid", me.uid}, {"name", me.name}, {"dev", me.dev}};
}

std::uint64_t now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace ruvo
