/*
 * Builds a router test whose state is signed in against a loopback identity service, with a second
 * loopback server as its rooms server that answers whatever rooms_reply holds. SetUp copies the
 * identity fixture's credential store and identity settings into the router's state and points it
 * at the rooms server. It also seeds a session with the same refresh token, uid and name the store
 * holds. complete_in_browser plays the sign-in page: it pulls the ticket and port out of an
 * address the app produced and posts them, with an ID token, to the app's local /complete
 * endpoint.
 */
#pragma once

#include <mutex>
#include <regex>

#include "core/testing/identity_fixture.h"
#include "core/testing/raw_http.h"
#include "core/testing/router_fixture.h"

namespace ruvo::testing {

inline const std::string kGoogleToken(80, 'g');
inline const std::string kSignInOrigin = "https://entrar.example";

// The real router over a signed-in state whose identity service and rooms server are
// loopback servers.
class AccountCommands : public RouterFixture {
protected:
    IdentityFixture identity;
    std::mutex mutex;
    std::string rooms_reply = LoopbackHttpServer::response(200, "{}");
    // The handler runs on the server's connection threads, so rooms_reply is read under mutex, and
    // rooms_answer_raw writes it under the same lock.
    LoopbackHttpServer rooms{[this](const std::string&, const std::string&) {
        std::lock_guard hold(mutex);
        return rooms_reply;
    }};

    void SetUp() override {
        state->credentials = identity.store;
        state->identity = identity.state->identity;
        state->identity.sign_in_origin = kSignInOrigin;
        state->rooms_url = rooms.url("");
        state->session.session = Session{"", {"old-refresh", "u1", "Ana"}, 0};
    }
    void rooms_answer(int status, const std::string& body) {
        rooms_answer_raw(LoopbackHttpServer::response(status, body));
    }
    void rooms_answer_raw(std::string raw) {
        std::lock_guard hold(mutex);
        rooms_reply = std::move(raw);
    }
    std::string reply(const std::string& command) {
        const Answer answer = call(command);
        EXPECT_FALSE(answer.result.refused) << answer.result.text;
        return answer.result.text;
    }
    // The sign-in page: posts the ticket of the address the browser was given.
    int complete_in_browser(const std::string& address, const std::string& token = kGoogleToken) {
        std::smatch parts;
        // Group 1 is the hex ticket after "#auth-bridge=", and group 2 is the port the app listens
        // on.
        std::regex_match(address, parts, std::regex(".*#auth-bridge=([0-9a-f]+)&port=([0-9]+)"));
        const std::string body = R"({"ticket":")" + parts[1].str() + R"(","idToken":")" + token + "\"}";
        return status_of(raw_http(std::stoi(parts[2]),
                                  http_request("POST", "/complete", "Origin: " + kSignInOrigin + "\r\n", body)));
    }
};

}  // namespace ruvo::testing
