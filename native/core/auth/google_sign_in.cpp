/*
 * Runs the Google sign-in through the system browser and turns its result into the app's session.
 * google_sign_in makes a one-use ticket, binds the local receiver and hands the browser an address
 * carrying ticket and port. Once the browser accepts, a blocking thread waits in run_auth_bridge
 * for the Google ID token, and a worker then calls complete_sign_in. That call exchanges the token
 * at the identity service, saves the stored part to the credential store, installs the session
 * under its async lock and answers with the current user. The remaining functions build and read
 * the exchange's wire text.
 */
#include "core/auth/google_sign_in.h"

#include <memory>

#include "common/json_text.h"
#include "core/app_state.h"
#include "core/auth/sign_in_receiver.h"
#include "core/auth/token_refresh.h"
#include "core/json_record.h"
#include "core/random_token.h"
#include "core/url.h"
#include "core/utf8.h"

namespace ruvo {
namespace {

// The identity service's name for Google accounts.
constexpr std::string_view kGoogleProvider = "google.com";
// Used only when the reply has neither a display name nor a full name.
constexpr std::string_view kDefaultUserName = "Você";
constexpr std::string_view kBrowserRefused = "the system could not open the browser";

}  // namespace

std::string make_ticket() {
    auto ticket = random_token();
    if (!ticket) std::abort();  // no secure randomness: nothing safe to do
    return std::move(*ticket);
}

std::string browser_address(std::string_view sign_in_origin, std::string_view ticket, int port) {
    return std::string(sign_in_origin) + "/#auth-bridge=" + std::string(ticket) + "&port=" + std::to_string(port);
}

// The token is form-encoded inside postBody, so a.b-c_d e/f becomes a.b-c_d+e%2Ff, and the whole
// form then sits in the JSON as one string.
std::string exchange_body(std::string_view google_id_token, std::string_view sign_in_origin) {
    const std::string post_body =
        "id_token=" + form_encode(google_id_token) + "&providerId=" + std::string(kGoogleProvider);
    // The keys' byte order is the order the exchange lists them in.
    return write_json(
        {{"postBody", post_body}, {"requestUri", std::string(sign_in_origin)}, {"returnSecureToken", true}});
}

std::optional<SignedInAccount> read_exchange_reply(std::string_view body) {
    const auto record = JsonRecord::read(body);
    if (!record) return std::nullopt;
    // Each required field must be present as text; an expiresIn given as a JSON number also fails.
    auto id_token = record->required_text("idToken");
    auto refresh_token = record->required_text("refreshToken");
    auto expires_in = record->required_text("expiresIn");
    auto uid = record->required_text("localId");
    // An empty outer optional means the key holds something other than text or null, and that
    // refuses the whole reply; an empty inner one means the key is absent or null.
    const auto display_name = record->optional_text("displayName");
    const auto full_name = record->optional_text("fullName");
    if (!id_token || !refresh_token || !expires_in || !uid || !display_name || !full_name) return std::nullopt;
    // An empty display name is kept as it is; only a missing or null one falls through to the full
    // name and then to the default.
    const std::string name = display_name->value_or(full_name->value_or(std::string(kDefaultUserName)));
    // The cut counts characters, not bytes: seventy é signs keep their first 120 bytes.
    return SignedInAccount{std::move(*id_token), std::move(*refresh_token), std::move(*expires_in), std::move(*uid),
                           first_characters(name, kMaxUserName)};
}

void complete_sign_in(AppState& state, const Spawn& resume, std::string_view google_id_token,
                      UniqueFunction<void(Result<Me>)> done) {
    const std::string& origin = state.identity.sign_in_origin;
    const auto response = state.identity_http.send(
        {"POST",
         state.identity.identity_toolkit_base + "/v1/accounts:signInWithIdp?key=" + state.api_key,
         {{"Referer", origin + "/"}, {"Content-Type", "application/json"}},
         exchange_body(google_id_token, origin),
         std::nullopt});
    // A transport failure passes on the client's own error text; any status outside 200 to 299
    // becomes, for example, firebase-signin-400.
    if (!response) return done(Result<Me>::failure(response.error()));
    if (response->status < 200 || response->status > 299) {
        return done(Result<Me>::failure("firebase-signin-" + std::to_string(response->status)));
    }
    auto account = read_exchange_reply(response->body);
    if (!account) return done(Result<Me>::failure(std::string(kUndecodableBody)));

    Stored stored{std::move(account->refresh_token), std::move(account->uid), std::move(account->name)};
    // Saved before the session is touched, and no earlier step writes to the store, so every
    // failure above leaves both the old entry and the old session.
    save_session(*state.credentials, stored);
    // expiresIn arrives as text such as "3600"; the tests expect an expiry at least 3,600,000 ms
    // after the time before the call.
    const std::uint64_t expires_at = expiry_after(now_ms(), lifetime_seconds(account->expires_in));
    Session session{std::move(account->id_token), std::move(stored), expires_at};
    // Session changes go through this lock; when the lock is busy, the rest of the work continues
    // through resume.
    state.session.lock.acquire(
        resume, [&state, resume, session = std::move(session), done = std::move(done)](AsyncLock::Hold hold) mutable {
            state.session.session = std::move(session);
            // The hold is let go before current_user runs, so the lock is not kept while the user
            // is looked up.
            hold.release();
            current_user(state, resume, [done = std::move(done)](std::optional<Me> user) mutable {
                // A session that is in place but yields no readable user gives the bare failure
                // text signin.
                if (!user) return done(Result<Me>::failure("signin"));
                done(std::move(*user));
            });
        });
}

void google_sign_in(SignInEnv env, std::function<void(Result<Me>)> done) {
    // The development user needs no browser or receiver: done gets current_user's answer or the
    // text dev.
    if (env.state.dev_user) {
        return current_user(env.state, env.spawn, [done = std::move(done)](std::optional<Me> user) {
            done(user ? Result<Me>(std::move(*user)) : Result<Me>::failure("dev"));
        });
    }
    std::string ticket = make_ticket();
    auto bound = SignInServer::bind();
    // Without a bound port there is no address to give, so the browser is never opened.
    if (!bound) return done(Result<Me>::failure(bound.error()));
    // The address, ticket included, stands on the browser's command line, where every local
    // user can read it: the receiver answers only this user's programs, so nobody else can use
    // it. A browser confined from the user's files (a snap or Flatpak build) opens it too.
    const std::string address = browser_address(env.state.identity.sign_in_origin, ticket, bound.value()->port());

    // The server waits in a shared slot until the browser took the address: on refusal it is
    // released here, otherwise it lasts as long as the receiver waits.
    auto server = std::make_shared<std::unique_ptr<SignInServer>>(std::move(bound).value());
    // std::function needs a copyable callable, so the move-only server and the single done are
    // held through shared pointers that every copy of the lambdas shares.
    auto finish = std::make_shared<std::function<void(Result<Me>)>>(std::move(done));
    env.open_in_browser(address, [env, ticket = std::move(ticket), server, finish](bool accepted) mutable {
        if (!accepted) {
            // Destroying the server closes its port at once instead of leaving it to wait out
            // sign_in_wait.
            server->reset();
            return env.spawn([finish] { (*finish)(Result<Me>::failure(std::string(kBrowserRefused))); });
        }
        // The wait for the browser can last up to sign_in_wait, so it runs on the blocking pool;
        // only its result goes back to a worker through spawn.
        env.spawn_blocking([env, ticket = std::move(ticket), server, finish]() mutable {
            auto token = run_auth_bridge(std::move(ticket), std::move(*server), env.state.identity.sign_in_origin,
                                         env.state.sign_in_wait, env.ending);
            env.spawn([env, token = std::move(token), finish]() mutable {
                if (!token) return (*finish)(Result<Me>::failure(token.error()));
                complete_sign_in(env.state, env.spawn, token.value(),
                                 [finish](Result<Me> user) { (*finish)(std::move(user)); });
            });
        });
    });
}

}  // namespace ruvo
