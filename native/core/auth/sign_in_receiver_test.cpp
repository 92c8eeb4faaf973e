/*
 * Starts a real receiver on the loopback port and runs run_auth_bridge on its own thread through
 * Receiver. The tests talk to it in raw HTTP to check each reply's status and headers, the
 * deadline, floods of wrong or idle connections, chunk lines and trailers that never end, another
 * user's connections, and a preflight followed by its POST on one connection. The bridge ends at
 * the first good completion, so each test sends that last and then reads the future.
 */
#include "core/auth/sign_in_receiver.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <thread>

#include "core/testing/raw_http.h"

namespace ruvo {
namespace {

using namespace std::chrono_literals;
using testing::flood_after;
using testing::http_request;
using testing::peak_rss_kib;
using testing::raw_http;
using testing::status_of;

constexpr std::string_view kOrigin = "https://entrar.example";
const std::string kTicket(64, 'c');
const std::string kToken(80, 't');
const std::string kFromPage = "Origin: " + std::string(kOrigin) + "\r\n";
const std::string kCors =
    "Access-Control-Allow-Origin: https://entrar.example\r\n"
    "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Access-Control-Allow-Private-Network: true\r\n";

// Builds the JSON the sign-in page posts; with the default ticket and token it completes the
// sign-in.
std::string completion(const std::string& ticket = kTicket, const std::string& token = kToken) {
    return R"({"ticket":")" + ticket + R"(","idToken":")" + token + R"("})";
}

struct Receiver {
    int port = 0;
    std::future<Result<std::string>> result;

    // The server moves into the bridge, which releases it on return, so the port closes once the
    // future is ready. The 20-second default bounds a test whose completion never arrives.
    explicit Receiver(std::chrono::milliseconds wait = 20s) {
        auto server = SignInServer::bind().value();
        port = server->port();
        result = std::async(std::launch::async, [server = std::move(server), wait]() mutable {
            return run_auth_bridge(kTicket, std::move(server), kOrigin, wait);
        });
    }
    std::string send(const std::string& method, const std::string& target, const std::string& headers,
                     const std::string& body = "") {
        return raw_http(port, http_request(method, target, headers, body));
    }
};

TEST(SignInReceiver, AnswersOverHttpWithTheHeadersOfEachCase) {
    Receiver receiver;
    const std::string preflight = receiver.send("OPTIONS", "/complete", kFromPage);
    EXPECT_EQ(status_of(preflight), 204);
    EXPECT_NE(preflight.find("Content-Type: text/plain; charset=UTF-8\r\n" + kCors), std::string::npos) << preflight;

    // An unknown origin, or no Origin header at all, is refused with 403 and no CORS headers.
    const std::string refused = receiver.send("OPTIONS", "/complete", "Origin: https://evil.example\r\n");
    EXPECT_EQ(status_of(refused), 403);
    EXPECT_EQ(refused.find("Access-Control"), std::string::npos);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", "", completion())), 403);
    // The header name matches in any case, and one matching Origin among several is enough.
    EXPECT_EQ(status_of(receiver.send("OPTIONS", "/", "origin: " + std::string(kOrigin) + "\r\n")), 204);
    EXPECT_EQ(status_of(receiver.send("OPTIONS", "/", "Origin: https://evil.example\r\n" + kFromPage)), 204);

    // A wrong method, or a target with a query, gets 404, and the GET still carries the CORS
    // headers.
    const std::string missing = receiver.send("GET", "/complete", kFromPage);
    EXPECT_EQ(status_of(missing), 404);
    EXPECT_NE(missing.find(kCors), std::string::npos);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete?x", kFromPage, completion())), 404);

    // A body that is not UTF-8 gets 500 and no CORS headers. Broken JSON, a wrong ticket or a
    // 49-character token each get 400.
    const std::string not_utf8 = receiver.send("POST", "/complete", kFromPage, "{\"ticket\":\"\xc3\"}");
    EXPECT_EQ(status_of(not_utf8), 500);
    EXPECT_EQ(not_utf8.find("Access-Control"), std::string::npos);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, "{")), 400);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion(std::string(64, 'd')))), 400);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion(kTicket, std::string(49, 't')))), 400);
    // Trailing whitespace does not spoil a completion; this 200 ends the bridge.
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion() + std::string(40'000, ' '))), 200);

    const auto token = receiver.result.get();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token.value(), kToken);
    EXPECT_EQ(raw_http(receiver.port, http_request("OPTIONS", "/", kFromPage)), "");  // the port is closed
}

TEST(SignInReceiver, AnOversizedBodyIsJudgedByItsStart) {
    Receiver receiver;
    // The test expects the kept start of the body to end inside this 40,000-character token, so
    // what is judged is unterminated JSON. In the second body the 4 MiB of spaces come after a
    // complete object.
    const std::string cut = completion(kTicket, std::string(40'000, 't'));
    const std::string huge = completion() + std::string(4 * 1024 * 1024, ' ');
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, cut)), 400);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, huge)), 200);
    EXPECT_TRUE(receiver.result.get());
}

TEST(SignInReceiver, GivesUpAtTheDeadlineAndClosesThePort) {
    const auto started = std::chrono::steady_clock::now();
    Receiver receiver(1200ms);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion(std::string(64, 'x')))), 400);
    const auto result = receiver.result.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.error(), "timeout");
    EXPECT_GE(took, 1200ms);
    // A wrong ticket does not end the wait. The loop notices the deadline within one kBridgePoll
    // wait, so 1200 + 500 ms, plus 500 ms of slack, bounds the run.
    EXPECT_LT(took, 1200ms + kBridgePoll + 500ms);
    EXPECT_EQ(raw_http(receiver.port, http_request("OPTIONS", "/", kFromPage)), "");
}

TEST(SignInReceiver, AFloodOfHostileRequestsLeavesItWaitingForTheRealOne) {
    Receiver receiver;
    std::vector<std::thread> senders;
    std::atomic<int> answered{0};
    for (int t = 0; t < 10; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // (i + t) % 2 alternates the origin. The foreign origin is refused with 403, and
                // the page's origin with a wrong ticket gets 400; all 1000 requests must be
                // answered.
                const std::string headers = (i + t) % 2 ? kFromPage : "Origin: https://evil.example\r\n";
                const int status =
                    status_of(receiver.send("POST", "/complete", headers, completion(std::string(64, 'e'))));
                if (status == 400 || status == 403) ++answered;
            }
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(answered, 1000);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion())), 200);
    EXPECT_EQ(receiver.result.get().value(), kToken);
}

// Another local program may open connections to the port and say nothing; the browser's
// request still gets through, however many of them there are.
TEST(SignInReceiver, IdleConnectionsDoNotKeepTheBrowserOut) {
    Receiver receiver;
    std::vector<int> idle;
    // 300 connections exceed kMaxConnections (128). Half stop inside the request line and half
    // send nothing. Each time the limit is reached, the oldest connection still waiting for its
    // request is closed to make room.
    for (int i = 0; i < 300; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(receiver.port));
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (i % 2) ::send(s, "POST /complete HTTP/1.1\r\n", 25, MSG_NOSIGNAL);  // and never the rest
        idle.push_back(s);
    }
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion())), 200);
    const auto token = receiver.result.get();
    for (const int s : idle) ::close(s);
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token.value(), kToken);
}

// Another local user may send a chunk line or a trailer that never ends: the receiver stops
// reading it at a bound, as it does a header, instead of keeping it all.
TEST(SignInReceiver, AnEndlessChunkLineOrTrailerIsCutOff) {
    Receiver receiver;
    const std::string head =
        "POST /complete HTTP/1.1\r\nHost: x\r\n" + kFromPage + "Transfer-Encoding: chunked\r\n\r\n";
    const std::size_t before = peak_rss_kib();
    // First a chunk size whose extension never ends, then a final chunk followed by a trailer that
    // never ends.
    for (const std::string& endless : {head + "1;ext=", head + "0\r\nX-Trailer: "}) {
        const std::size_t sent = flood_after(receiver.port, endless, 256u << 20);
        // What the kernel's buffers on both ends take is not the receiver's doing.
        EXPECT_LT(sent, 24u << 20) << "the receiver kept reading";
    }
    // peak_rss_kib counts KiB, so 32u * 1024 allows 32 MiB of growth across both floods.
    EXPECT_LT(peak_rss_kib() - before, 32u * 1024);
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion())), 200);
    EXPECT_EQ(receiver.result.get().value(), kToken);
}

constexpr uid_t kNobody = 65534;

// Sends `request` to the port as user and group kNobody, from a forked child, and answers
// what came back until the receiver closed; nullopt when the child could not change its user.
std::optional<std::string> as_another_user(int port, const std::string& request, int connections = 1) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        // System calls only: the parent has threads.
        ::close(out[0]);
        // Supplementary groups go first, and the group IDs are set before the user IDs, because
        // once setresuid has run the child may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(2);
        for (int i = 0; i < connections; ++i) {
            const int s = testing::connect_loopback(port);
            if (s < 0) ::_exit(3);
            ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[4096];
            pollfd wait{s, POLLIN, 0};
            // Reads until the receiver closes or 5 seconds pass without data, copying each reply
            // into the pipe.
            for (ssize_t n; ::poll(&wait, 1, 5000) > 0 && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;)
                (void)!::write(out[1], buffer, static_cast<std::size_t>(n));
            ::close(s);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string received;
    char buffer[4096];
    // Reads to end of file, which comes once the child exits, because the parent has already
    // closed its own write end.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, or one that exited with code 2, counts as not having run as the
    // other user.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect";
    return received;
}

// Every local user can read the ticket on the browser's command line. Another user's
// connections are closed unanswered: it can neither complete the sign-in with an account of its
// own nor fill the queue, and the browser's completion still signs in.
TEST(SignInReceiver, AnotherUsersConnectionsAreClosedUnanswered) {
    Receiver receiver;
    const std::string theirs = completion(kTicket, std::string(80, 'a'));
    // The other user sends a completion with the right ticket and a token of its own; not one byte
    // comes back.
    const auto answer = as_another_user(receiver.port, http_request("POST", "/complete", kFromPage, theirs));
    if (!answer) GTEST_SKIP() << "cannot run a child as user " << kNobody << " (needs root)";
    EXPECT_EQ(*answer, "");
    // 200 preflight connections, more than kMaxConnections, also get nothing back. The browser's
    // completion then signs in with kToken, not with the other user's token.
    EXPECT_EQ(as_another_user(receiver.port, http_request("OPTIONS", "/complete", kFromPage), 200), "");
    EXPECT_EQ(status_of(receiver.send("POST", "/complete", kFromPage, completion())), 200);
    EXPECT_EQ(receiver.result.get().value(), kToken);
}

TEST(SignInReceiver, KeepsAConnectionOpenForThePostAfterItsPreflight) {
    Receiver receiver;
    const std::string body = completion();
    // The preflight and the POST go out in one write on one connection. The POST is answered only
    // if the server keeps the connection open and reads again after sending the 204.
    const std::string both = "OPTIONS /complete HTTP/1.1\r\nHost: x\r\n" + kFromPage +
                             "\r\nPOST /complete HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n" + kFromPage +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string answers = raw_http(receiver.port, both, 3s);
    // The 204 comes first, at the very start of what came back.
    EXPECT_EQ(answers.find("HTTP/1.1 204"), 0u) << answers;
    EXPECT_NE(answers.find("HTTP/1.1 200"), std::string::npos) << answers;
    EXPECT_EQ(receiver.result.get().value(), kToken);
}

}  // namespace
}  // namespace ruvo
