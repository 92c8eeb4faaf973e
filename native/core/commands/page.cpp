/*
 * Small native services for the page in "main": fullscreen, invite links, opening two site pages
 * in the browser, and picking a local video. invite_url and site_page_url decide which addresses
 * may be built, both from deployment::kSiteOrigin. open_video goes to the UI thread for the file
 * dialog, then reads the file size on a worker started with env.spawn.
 */
#include "core/commands/page.h"

#include <memory>
#include <system_error>

#include "core/deployment.h"
#include "core/replies.h"
#include "core/utf8.h"

namespace ruvo {
namespace {

// A byte-wise ASCII test; every byte of a multibyte UTF-8 character fails it.
bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `url` is where the page's video element plays it from (the media server), null without one.
nlohmann::json picked_video(const std::filesystem::path& path, const std::optional<std::string>& url) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // A failed size read, such as for a missing file, gives size 0. Name and path go through
    // to_valid_utf8 because nlohmann::json cannot dump invalid UTF-8 text.
    return {{"name", to_valid_utf8(path.filename().string())},
            {"path", to_valid_utf8(path.string())},
            {"size", error ? 0 : size},
            {"url", url ? nlohmann::json(*url) : nlohmann::json(nullptr)}};
}

}  // namespace

std::optional<std::string> invite_url(std::string_view code) {
    // The code must be exactly eight bytes, each an ASCII letter or digit. It is used unchanged,
    // with its case kept.
    if (code.size() != 8) return std::nullopt;
    for (char c : code) {
        if (!is_ascii_alnum(c)) return std::nullopt;
    }
    return std::string(deployment::kSiteOrigin) + "/j/" + std::string(code);
}

std::optional<std::string> site_page_url(std::string_view page) {
    // Only these two page names pass, compared byte for byte.
    if (page != "apoiar" && page != "privacidade") return std::nullopt;
    return std::string(deployment::kSiteOrigin) + "/" + std::string(page);
}

FileFilter video_filter() {
    return {"Vídeos", {"mp4", "m4v", "webm", "mkv", "mov", "ogv"}};
}

void set_fullscreen(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("set_fullscreen", payload);
    const auto on = args.boolean("on");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    env.shell.set_fullscreen(*on);
    std::move(resolver).reply(nullptr);
}

void invite_link(const CommandEnv&, const Payload& payload, Resolver resolver) {
    ArgReader args("invite_link", payload);
    const auto code = args.text("code");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    const auto url = invite_url(*code);
    std::move(resolver).reply(url ? ok_reply({{"url", *url}}) : error_reply("code"));
}

void open_site(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("open_site", payload);
    const auto page = args.text("page");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    const auto url = site_page_url(*page);
    // Answers true only when the page name is known and the shell accepted the URL; otherwise it
    // answers false.
    std::move(resolver).reply(url && env.shell.open_url(*url));
}

// The dialog runs on ui_thread without holding a worker; reading the size goes back to one.
void open_video(const CommandEnv& env, const Payload&, Resolver resolver) {
    // Shared so both nested callbacks can carry the Resolver; exactly one branch answers it.
    auto pending = std::make_shared<Resolver>(std::move(resolver));
    env.shell.post_to_ui([env, pending] {
        env.shell.pick_file(video_filter(), [env, pending](std::optional<std::filesystem::path> path) {
            // A cancelled dialog answers null and allows no file.
            if (!path) return std::move(*pending).reply(nullptr);
            // The file is allowed in the assets before its media URL is asked for and before the
            // answer is sent.
            env.assets.allow_file(*path);
            auto url = env.assets.media_url(*path);
            env.spawn([pending, path = std::move(*path), url = std::move(url)] {
                std::move(*pending).reply(picked_video(path, url));
            });
        });
    });
}

}  // namespace ruvo
