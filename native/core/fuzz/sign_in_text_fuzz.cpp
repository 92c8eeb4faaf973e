// The sign-in receiver's body reader and the stored-session reader over any bytes: never
// crash, never throw, and what they accept holds to their rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/auth/bridge_request.h"
#include "core/auth/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string ticket(64, 'a');
    const ruvo::BridgeReply reply = ruvo::judge_bridge_request(
        {"POST", "/complete", {"https://entrar.example"}, std::string(bytes)}, ticket, "https://entrar.example");
    if (reply.id_token.has_value() != (reply.status == 200)) std::abort();
    if (reply.id_token && (reply.id_token->size() < ruvo::kMinIdToken || reply.id_token->size() > ruvo::kMaxIdToken))
        std::abort();
    (void)ruvo::read_sign_in_body(bytes);

    // What the stored-text reader accepts is written back and read again unchanged.
    if (const auto stored = ruvo::read_stored_text(bytes)) {
        if (ruvo::read_stored_text(ruvo::stored_text(*stored)) != stored) std::abort();
    }
    return 0;
}
