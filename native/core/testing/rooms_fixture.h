/*
 * Sets up a router test as the development user, with a loopback rooms server. Each request is
 * split into method, target, Authorization, Content-Type and body, appended to received, and
 * answered with rooms_reply. A request whose target equals hang_target gets an empty answer, which
 * the loopback server treats as never answering. These fields are shared with the server's threads
 * and change only under mutex.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/testing/loopback_http_server.h"
#include "core/testing/router_fixture.h"

namespace ruvo::testing {

// The real router over the development user's state, whose rooms server is a loopback
// server that records every request and answers what the test set.
class RoomsCommands : public RouterFixture {
protected:
    struct Received {
        std::string method;
        std::string target;  // path and query as sent
        std::string authorization;
        std::string content_type;
        std::string body;
    };

    std::mutex mutex;
    std::vector<Received> received;
    std::string rooms_reply = LoopbackHttpServer::response(200, "{}");
    std::string hang_target;  // a request for this target is never answered
    LoopbackHttpServer rooms{[this](const std::string& head, const std::string& body) {
        // Parsing reads only the handler's own arguments, so it runs before the lock is taken.
        Received request = parse(head, body);
        std::lock_guard hold(mutex);
        const bool hang = !hang_target.empty() && request.target == hang_target;
        received.push_back(std::move(request));
        return hang ? std::string() : rooms_reply;
    }};

    void SetUp() override {
        state->dev_user = DevUser{"7", "Ana"};
        state->rooms_url = rooms.url("");
    }
    void rooms_answer(int status, const std::string& body) {
        rooms_answer_raw(LoopbackHttpServer::response(status, body));
    }
    void rooms_answer_raw(std::string raw) {
        std::lock_guard hold(mutex);
        rooms_reply = std::move(raw);
    }
    std::vector<Received> requests() {
        std::lock_guard hold(mutex);
        return received;
    }
    std::string reply(const std::string& command, const std::string& args = "{}") {
        const Answer answer = call(command, args);
        EXPECT_FALSE(answer.result.refused) << command << " " << args << ": " << answer.result.text;
        return answer.result.text;
    }

private:
    static std::string header(const std::string& head, const std::string& name) {
        const std::string key = "\r\n" + name + ": ";
        const auto at = head.find(key);
        if (at == std::string::npos) return "";
        const auto start = at + key.size();
        // The header name is matched only after a line break, so the request line never matches.
        // For example, "\r\nAuthorization: Bearer x\r\n" gives "Bearer x", and a missing header
        // gives "".
        return head.substr(start, head.find("\r\n", start) - start);
    }
    static Received parse(const std::string& head, const std::string& body) {
        const auto space = head.find(' ');
        // The target is the text between the first two spaces, so "GET /rooms?x=1 HTTP/1.1" gives
        // "/rooms?x=1".
        const auto target_end = head.find(' ', space + 1);
        return {head.substr(0, space), head.substr(space + 1, target_end - space - 1), header(head, "Authorization"),
                header(head, "Content-Type"), body};
    }
};

}  // namespace ruvo::testing
