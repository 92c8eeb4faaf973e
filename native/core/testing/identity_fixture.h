/*
 * Runs a loopback identity service and an application state that talks to it. Each request's body
 * is recorded, and its request line is matched against replies_by_path, falling back to reply.
 * answer, answer_at and answer_raw_at change these under the same mutex the handler takes, so
 * replies can switch while requests are in flight. The state starts with an in-memory credential
 * store seeded with a refresh token, uid and name, and its secure-token and identity-toolkit bases
 * point at the server.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_state.h"
#include "core/startup.h"
#include "core/testing/fixed_env.h"
#include "core/testing/loopback_http_server.h"
#include "core/testing/memory_credential_store.h"
#include "core/testing/session_waits.h"

namespace ruvo::testing {

// A signed-in application state whose identity service is a loopback server answering
// `reply` to every request, with an in-memory credential store.
struct IdentityFixture {
    std::mutex mutex;
    std::string reply = LoopbackHttpServer::response(
        200, R"({"id_token":"fresh-id","refresh_token":"next-refresh","expires_in":"3600"})");
    std::map<std::string, std::string> replies_by_path;  // a part of the request line → its reply
    std::vector<std::string> bodies;
    LoopbackHttpServer identity{[this](const std::string& head, const std::string& body) {
        std::lock_guard hold(mutex);
        bodies.push_back(body);
        const std::string line = head.substr(0, head.find("\r\n"));
        // Keys are tried in map order, and the first one found anywhere in the request line wins.
        // With keys "/a" and "/ab", a request to /ab/x gets the "/a" reply.
        for (const auto& [part, answer] : replies_by_path) {
            if (line.find(part) != std::string::npos) return answer;
        }
        return reply;
    }};
    std::shared_ptr<MemoryCredentialStore> store =
        std::make_shared<MemoryCredentialStore>(R"({"refresh_token":"old-refresh","uid":"u1","name":"Ana"})");
    // Declared after identity and store so that both exist when signed_in_state runs, since
    // members are built in declaration order.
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
    void answer_at(const std::string& path_part, int status, const std::string& body) {
        answer_raw_at(path_part, LoopbackHttpServer::response(status, body));
    }
    void answer_raw_at(const std::string& path_part, std::string raw) {
        std::lock_guard hold(mutex);
        replies_by_path[path_part] = std::move(raw);
    }
    std::size_t requests() { return identity.heads().size(); }
    std::size_t requests_to(const std::string& path_part) {
        std::size_t count = 0;
        for (const std::string& head : identity.heads())
            count += head.substr(0, head.find("\r\n")).find(path_part) != std::string::npos;
        return count;
    }
    std::optional<Session> session() { return wait_session(*state); }
};

}  // namespace ruvo::testing
