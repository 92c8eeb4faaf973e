#include "core/commands/pick_profile_image.h"

#include <memory>
#include <system_error>

#include "core/replies.h"
#include "core/schemes.h"
#include "core/url.h"
#include "core/utf8.h"

namespace ruvo {
namespace {

// Runs on a worker: reading the file's size may block.
nlohmann::json keep_picked(const CommandEnv& env, const std::filesystem::path& file) {
    if (!file.is_absolute()) return error_reply("path");
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // Unreadable metadata is no refusal: the upload checks the bytes it reads.
    if (!error && size > kMaxProfileImageBytes) return error_reply("too-big");
    env.assets.allow_file(file);
    const std::string preview = asset_preview_url(file);
    env.state.picked_image.replace(file);
    return ok_reply({{"preview", preview}});
}

}  // namespace

FileFilter image_filter() {
    return {"Imagens", {"png", "jpg", "jpeg", "webp", "gif"}};
}

std::string asset_preview_url(const std::filesystem::path& file) {
    std::string encoded = form_encode(to_valid_utf8(file.string()));
    std::string spaced;
    for (const char c : encoded) spaced += c == '+' ? std::string("%20") : std::string(1, c);
    return std::string(kAssetScheme) + "://localhost/" + spaced;
}

// The dialog runs on ui_thread without holding a worker; the file is looked at on one.
void pick_profile_image(const CommandEnv& env, const Payload&, Resolver resolver) {
    auto pending = std::make_shared<Resolver>(std::move(resolver));
    env.shell.post_to_ui([env, pending] {
        env.shell.pick_file(image_filter(), [env, pending](std::optional<std::filesystem::path> file) {
            if (!file) return std::move(*pending).reply(error_reply("cancel"));
            env.spawn([env, pending, file = std::move(*file)] { std::move(*pending).reply(keep_picked(env, file)); });
        });
    });
}

}  // namespace ruvo
