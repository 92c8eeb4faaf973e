#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_state.h"
#include "core/startup.h"
#include "core/testing/fixed_env.h"
#include "core/testing/loopback_http_server.h"
#include "core/testing/memory_credential_store.h"

namespace ruvo::testing {

// A signed-in application state whose identity service is a loopback server answering
// `reply` to every request, with an in-memory credential store.
struct IdentityFixture {
    std::mutex mutex;
    std::string reply = LoopbackHttpServer::response(
        200, R"({"id_token":"fresh-id","refresh_token":"next-refresh","expires_in":"3600"})");
    std::vector<std::string> bodies;
    LoopbackHttpServer identity{[this](const std::string&, const std::string& body) {
        std::lock_guard hold(mutex);
        bodies.push_back(body);
        return reply;
    }};
    std::shared_ptr<MemoryCredentialStore> store =
        std::make_shared<MemoryCredentialStore>(R"({"refresh_token":"old-refresh","uid":"u1","name":"Ana"})");
    std::shared_ptr<AppState> state = signed_in_state();

    std::shared_ptr<AppState> signed_in_state() {
        auto made = start_app_state(fixed_env({}), deployment::kBackendConfig, deployment::kRoomsUrl, store).value();
        made->identity.secure_token_base = identity.url("/securetoken");
        made->identity.identity_toolkit_base = identity.url("/identitytoolkit");
        return made;
    }
    void answer(int status, const std::string& body) {
        std::lock_guard hold(mutex);
        reply = LoopbackHttpServer::response(status, body);
    }
    std::size_t requests() { return identity.heads().size(); }
    std::optional<Session> session() {
        std::lock_guard hold(state->session.lock);
        return state->session.session;
    }
};

}  // namespace ruvo::testing
