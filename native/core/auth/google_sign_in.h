#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/auth/session.h"

namespace ruvo {

struct AppState;

// What the sign-in needs besides the state: the system browser, and where to run its parts.
struct SignInEnv {
    AppState& state;
    // Hands the address to the desktop's default handler for https; `accepted` runs once,
    // anywhere, with whether the hand-off was taken.
    std::function<void(std::string url, std::function<void(bool accepted)>)> open_in_browser;
    std::function<void(std::function<void()>)> spawn;           // a command worker
    std::function<void(std::function<void()>)> spawn_blocking;  // a thread for long waits
    std::stop_token ending;                                     // the program ends: stop waiting
};

// Signs the user in through the browser and the local receiver, then makes the result the
// session: the development user at once; otherwise `done` runs on a worker with the new user
// or a failure text. No worker waits for the browser.
void google_sign_in(SignInEnv env, std::function<void(Result<Me>)> done);

// The browser's side is done: exchanges the Google ID token at the identity service, saves
// the stored part, then puts the new session in place and runs `done` with its user or a
// failure text. On a worker; waiting for the session, it goes on through `resume`.
void complete_sign_in(AppState& state, const Spawn& resume, std::string_view google_id_token,
                      UniqueFunction<void(Result<Me>)> done);

// 32 random bytes from the system as 64 lower-case hex characters.
std::string make_ticket();

// The sign-in page's address with the ticket and port in its fragment.
std::string browser_address(std::string_view sign_in_origin, std::string_view ticket, int port);

// The body of the exchange request, compact, members in the order postBody, requestUri,
// returnSecureToken.
std::string exchange_body(std::string_view google_id_token, std::string_view sign_in_origin);

// The identity service's account as the exchange answers it.
struct SignedInAccount {
    std::string id_token;
    std::string refresh_token;
    std::string expires_in;
    std::string uid;
    std::string name;  // display name, else full name, else "Você"; at most 60 characters
    bool operator==(const SignedInAccount&) const = default;
};
std::optional<SignedInAccount> read_exchange_reply(std::string_view body);

inline constexpr std::size_t kMaxUserName = 60;

}  // namespace ruvo
