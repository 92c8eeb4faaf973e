/*
 * Uploads the image file the user picked earlier as the avatar or banner. The kind is checked
 * first, then the picked path is taken from the shared state and the file is read up to the size
 * limit; only then is a fresh ID token requested. The token callback sends the bytes with a bearer
 * header and answers the url from the server's reply. Each failing step answers its own error
 * word.
 */
#include "core/commands/upload_profile_image.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "core/auth/token_refresh.h"
#include "core/commands/pick_profile_image.h"
#include "core/replies.h"
#include "core/rooms_request.h"

namespace ruvo {
namespace {

// Time limit for this one upload request.
constexpr std::chrono::seconds kUploadTimeout{120};

// none means the whole file was read within the limit.
enum class ReadFailure { none, read, too_big };

// Reads at most one byte past the limit, so that a huge file is never held whole.
ReadFailure read_image(const std::filesystem::path& file, std::string& bytes) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) return ReadFailure::read;
    char chunk[64 * 1024];
    for (;;) {
        // With 64 KiB chunks, a 100 KiB file reads 65536 bytes and then 36864; the short second
        // read ends the loop.
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
        bytes.append(chunk, got);
        // The size is checked after each chunk is appended and before the next read.
        if (bytes.size() > kMaxProfileImageBytes) return ReadFailure::too_big;
        // A short read means end of file or an error, and ferror tells the two apart; a file whose
        // size is an exact multiple of the chunk takes one more read that returns 0.
        if (got < sizeof chunk) return std::ferror(in.get()) ? ReadFailure::read : ReadFailure::none;
    }
}

}  // namespace

void upload_profile_image(const CommandEnv& env, const Payload& payload, Resolver resolver) {
    ArgReader args("upload_profile_image", payload);
    const auto kind = args.text("kind");
    if (args.refusal()) return std::move(resolver).refuse(*args.refusal());
    // Any kind other than avatar or banner gets an error answer, not a refusal.
    if (*kind != "avatar" && *kind != "banner") return std::move(resolver).reply(error_reply("kind"));

    // take empties the pick, so a second upload without a new pick answers nothing-picked.
    const auto file = env.state.picked_image.take();
    if (!file) return std::move(resolver).reply(error_reply("nothing-picked"));
    std::string bytes;
    // The file is read before any token is requested, so a read failure or an oversized file never
    // costs a network call.
    switch (read_image(*file, bytes)) {
        case ReadFailure::read:
            return std::move(resolver).reply(error_reply("read"));
        case ReadFailure::too_big:
            return std::move(resolver).reply(error_reply("too-big"));
        case ReadFailure::none:
            break;
    }

    // The path and bytes are moved into the callback, while state is captured by reference.
    fresh_id_token(env.state, env.spawn,
                   [&state = env.state, path = "/v1/me/image?kind=" + *kind, bytes = std::move(bytes),
                    resolver = std::move(resolver)](Result<std::string> credential) mutable {
                       if (!credential) return std::move(resolver).reply(error_reply(credential.error()));
                       const auto response = state.rooms_http.send({"POST",
                                                                    state.rooms_url + path,
                                                                    {{"Authorization", "Bearer " + credential.value()},
                                                                     {"Content-Type", "application/octet-stream"}},
                                                                    std::move(bytes),
                                                                    kUploadTimeout});
                       // A transport failure answers its own error; a status outside 200–299
                       // answers the failure read from the parsed body.
                       if (!response) return std::move(resolver).reply(error_reply(response.error()));
                       const nlohmann::json value = rooms_body(response->body);
                       if (response->status < 200 || response->status > 299) {
                           return std::move(resolver).reply(error_reply(reply_failure(value)));
                       }
                       std::move(resolver).reply(ok_reply({{"url", reply_member(value, "url")}}));
                   });
}

}  // namespace ruvo
