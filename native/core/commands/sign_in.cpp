/*
 * Runs the browser sign-in and answers the page with the signed-in user or the failure text. The
 * browser is opened on the UI thread through the shell, and whether it opened is passed back to
 * google_sign_in through the accepted callback.
 */
#include "core/commands/sign_in.h"

#include <memory>

#include "core/auth/google_sign_in.h"
#include "core/replies.h"

namespace ruvo {

void sign_in(const CommandEnv& env, const Payload&, Resolver resolver) {
    // The resolver is held in a shared pointer so the completion callback can be copied while the
    // resolver is moved out only once.
    auto pending = std::make_shared<Resolver>(std::move(resolver));
    SignInEnv sign_in_env{
        env.state,
        [shell = &env.shell](std::string url, std::function<void(bool)> accepted) {
            // open_url runs on the UI thread; its result goes to accepted.
            shell->post_to_ui(
                [shell, url = std::move(url), accepted = std::move(accepted)] { accepted(shell->open_url(url)); });
        },
        env.spawn,
        env.spawn_blocking,
        env.ending,
    };
    google_sign_in(std::move(sign_in_env), [pending](Result<Me> user) {
        if (!user) return std::move(*pending).reply(error_reply(user.error()));
        std::move(*pending).reply(ok_reply({{"user", me_to_json(user.value())}}));
    });
}

}  // namespace ruvo
