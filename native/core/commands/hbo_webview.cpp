/*
 * Commands the page in "main" uses to open, place, show and hide the streaming webview. hbo_open
 * checks the address with hbo_open_address, then does its work on the UI thread and answers from
 * there through a shared Resolver. The other three commands still validate their arguments without
 * a view, then act only when one exists and always answer null.
 */
#include "core/commands/hbo_webview.h"

#include <memory>

#include "core/hbo_domains.h"
#include "core/replies.h"

namespace ruvo {

// The webview is looked up and created on ui_thread, so two opens at once cannot both create
// it: the second finds the first's view and reuses it.
void hbo_open(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("hbo_open", payload);
    const auto url = args.text("url");
    const auto rect = args.rect("rect");
    // Argument refusals come before the address check, so a missing rect is refused even when the
    // url is good.
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    const auto address = hbo_open_address(*url);
    if (!address) return std::move(resolver).reply(error_reply("url"));
    // Held in a shared_ptr so the posted closure can carry the Resolver; the closure answers it
    // exactly once on either branch.
    auto pending = std::make_shared<Resolver>(std::move(resolver));
    // shell is captured by reference, so it must outlive the posted task.
    env.shell.post_to_ui([&shell = env.shell, address = *address, rect = *rect, pending] {
        if (shell.has_streaming_view()) {
            // An existing view is navigated even to its current address, so a second open reloads
            // the page and shows the view again.
            shell.navigate_streaming_view(address);
            shell.place_streaming_view(rect);
            shell.show_streaming_view(true);
            return std::move(*pending).reply(ok_reply(nullptr));
        }
        const auto failure = shell.create_streaming_view(address, rect);
        // A failed creation answers the shell's failure text as the error.
        std::move(*pending).reply(failure ? error_reply(*failure) : ok_reply(nullptr));
    });
}

void hbo_bounds(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("hbo_bounds", payload);
    const auto rect = args.rect("rect");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    // Without a view the rect is still checked, then dropped.
    if (env.shell.has_streaming_view()) env.shell.place_streaming_view(*rect);
    std::move(resolver).reply(nullptr);
}

void hbo_show(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("hbo_show", payload);
    const auto rect = args.rect("rect");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    if (env.shell.has_streaming_view()) {
        env.shell.place_streaming_view(*rect);
        env.shell.show_streaming_view(true);
    }
    std::move(resolver).reply(nullptr);
}

void hbo_hide(const CommandEnv& env, const Payload&, Resolver resolver) {
    if (env.shell.has_streaming_view()) env.shell.show_streaming_view(false);
    std::move(resolver).reply(nullptr);
}

}  // namespace ruvo
