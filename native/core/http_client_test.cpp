/*
 * Tests of HttpClient against servers on loopback: request line, headers and body reaching the
 * server, any status counting as success, the redirect limit, client and per-request time-outs, a
 * refused connection, bodies cut off after the head, concurrent use of one client, and oversized
 * replies. Most tests use LoopbackHttpServer with a handler that maps the request head and body to
 * the raw answer text. Where the server must stall mid-body or stream without end, a raw socket
 * server stands in. Failures are checked by the prefix of their text, since the page matches on
 * those words.
 */
#include "core/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/testing/loopback_http_server.h"

namespace ruvo {
namespace {

using testing::LoopbackHttpServer;
using namespace std::chrono_literals;

// A port on loopback where nothing listens: bound, then closed.
int closed_port() {
    // Binding with sin_port left at zero (from address{}) lets the kernel pick a free port;
    // getsockname reads it back, and closing the socket leaves that port with no listener, so a
    // connect there is refused.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

TEST(HttpClient, PostsTheBodyWithHeadersAndReadsAnyStatus) {
    std::string seen_body;
    LoopbackHttpServer server([&](const std::string&, const std::string& body) {
        seen_body = body;
        return LoopbackHttpServer::response(409, R"({"error":"too-many-rooms"})");
    });
    const auto client = HttpClient::create(15s).value();
    const auto response = client.send({"POST",
                                       server.url("/v1/rooms"),
                                       {{"Authorization", "Bearer dev:u:n"}, {"Content-Type", "application/json"}},
                                       R"({"mode":"group"})",
                                       std::nullopt});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 409);
    EXPECT_EQ(response->body, R"({"error":"too-many-rooms"})");
    EXPECT_EQ(seen_body, R"({"mode":"group"})");
    // heads() keeps each request head in arrival order; a find result of 0 means the head begins
    // with this request line.
    const std::string head = server.heads().at(0);
    EXPECT_EQ(head.find("POST /v1/rooms HTTP/1.1\r\n"), 0u);
    EXPECT_NE(head.find("\r\nAuthorization: Bearer dev:u:n"), std::string::npos);
    // send never sets CURLOPT_USERAGENT, so no User-Agent line is expected.
    EXPECT_EQ(head.find("User-Agent"), std::string::npos);  // the program sets none
}

TEST(HttpClient, FollowsRedirectsUpToTen) {
    LoopbackHttpServer server([](const std::string& head, const std::string&) {
        // The hop number is read from the path after "/hop/". Each 302 points to the next lower
        // hop until hop 0 answers 200. From /hop/10 that takes ten redirects, exactly
        // CURLOPT_MAXREDIRS. /hop/11 needs eleven, so curl stops with CURLE_TOO_MANY_REDIRECTS,
        // which failure_text words as "error following redirect".
        const int hop = std::stoi(head.substr(head.find("/hop/") + 5));
        if (hop == 0) return LoopbackHttpServer::response(200, "arrived");
        return LoopbackHttpServer::response(302, "", "Location: /hop/" + std::to_string(hop - 1) + "\r\n");
    });
    const auto client = HttpClient::create(15s).value();
    const auto ten = client.send({"GET", server.url("/hop/10"), {}, "", std::nullopt});
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->body, "arrived");

    const auto eleven = client.send({"GET", server.url("/hop/11"), {}, "", std::nullopt});
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error().find("error following redirect for url (" + server.url("/hop/11") + ")"), 0u);
}

TEST(HttpClient, WholeRequestTimeOutSaysTimedOut) {
    LoopbackHttpServer server([](const std::string&, const std::string&) { return std::string(); });  // silent
    const auto client = HttpClient::create(300ms).value();
    const auto started = std::chrono::steady_clock::now();
    const auto response = client.send({"GET", server.url("/slow"), {}, "", std::nullopt});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (" + server.url("/slow") + "): operation timed out");
    // The 5 s bound shows the 300 ms time-out ended the transfer, not some longer default.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpClient, RequestTimeOutReplacesTheClients) {
    LoopbackHttpServer server([](const std::string&, const std::string&) { return std::string(); });
    const auto client = HttpClient::create(60s).value();
    // send uses request.timeout.value_or(timeout_), so 200 ms replaces the client's 60 s; without
    // that the test would hang for a minute.
    const auto response = client.send({"GET", server.url("/slow"), {}, "", 200ms});
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("timed out"), std::string::npos);
}

TEST(HttpClient, RefusedConnectionSaysConnect) {
    const std::string url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1/rooms";
    const auto response = HttpClient::create(15s).value().send({"GET", url, {}, "", std::nullopt});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().find("error sending request for url (" + url + "): tcp connect error: "), 0u)
        << response.error();
}

// Once the status and headers are in, the reply counts, whatever happens to its body; only a
// reply that never got that far is a failure.
TEST(HttpClient, ABodyCutOffAfterTheHeadLeavesTheStatusWithoutBody) {
    struct Case {
        std::string answer;
        long status;  // 0: a failure
    };
    // Status 0 marks an answer that must fail. "not http" never completes a head. The 100 reply is
    // interim (status below 200). The 302 announces a body that never comes and leaves a redirect
    // to follow, so reply_arrived refuses all three.
    const Case cases[] = {
        {LoopbackHttpServer::cut_response(404, R"({"error":"not-found"})"), 404},
        {LoopbackHttpServer::cut_response(201, ""), 201},
        {LoopbackHttpServer::cut_response(400, "{"), 400},
        {"not http", 0},
        {"HTTP/1.1 100 Continue\r\n\r\n", 0},
        {"HTTP/1.1 302 X\r\nLocation: /r\r\nContent-Length: 100\r\nConnection: close\r\n\r\n", 0},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server([&](const std::string&, const std::string&) { return c.answer; });
        const auto response = HttpClient::create(15s).value().send({"GET", server.url("/r"), {}, "", std::nullopt});
        if (c.status == 0) {
            ASSERT_FALSE(response) << c.answer;
            EXPECT_NE(response.error().find(" for url (" + server.url("/r") + "): "), std::string::npos)
                << response.error();
            continue;
        }
        ASSERT_TRUE(response) << c.answer << ": " << response.error();
        EXPECT_EQ(response->status, c.status);
        // Even where part of the body arrived, send clears it, so only an empty body can come
        // back.
        EXPECT_EQ(response->body, "");
    }
}

// The time running out while the body still comes is a body cut off, not a missing reply.
TEST(HttpClient, TheTimeRunningOutInTheBodyLeavesTheStatus) {
    // A raw server is used here because the reply must stop partway through its body while the
    // connection stays open. Binding port 0 lets the kernel choose the port, as in closed_port.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::thread server([listener] {
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        char buffer[4096];
        (void)::recv(socket, buffer, sizeof buffer, 0);
        // Content-Length 100 promises more than the 9 body bytes sent. The transfer can only end
        // by the 300 ms time-out. By then the head is complete and 503 is at least 200, so
        // reply_arrived holds and the status comes back with an empty body.
        const std::string head = "HTTP/1.1 503 X\r\nContent-Length: 100\r\n\r\n{\"error\":";
        (void)::send(socket, head.data(), head.size(), MSG_NOSIGNAL);
        // Reading until recv returns 0 or an error keeps the socket open. The client's time-out,
        // not a close by the server, then ends the transfer.
        while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
        }  // until the client gives up and closes
        ::close(socket);
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/r";
    const auto response = HttpClient::create(300ms).value().send({"GET", url, {}, "", std::nullopt});
    // The thread is joined before the assertions so it never outlives the test body when an
    // assertion returns early.
    server.join();
    ::close(listener);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 503);
    EXPECT_EQ(response->body, "");
}

TEST(HttpClient, ServesConcurrentRequests) {
    LoopbackHttpServer server([](const std::string& head, const std::string&) {
        // substr(4, ...) skips "GET " and takes the request target up to the next space, so each
        // reply echoes its own path.
        return LoopbackHttpServer::response(200, head.substr(4, head.find(' ', 4) - 4));
    });
    const auto client = HttpClient::create(15s).value();
    std::vector<std::thread> threads;
    std::vector<std::string> bodies(8);
    for (int i = 0; i < 8; ++i) {
        // All eight threads share one const client. Each writes only its own slot in bodies, and
        // stores the error text on failure so a mismatch shows the cause.
        threads.emplace_back([&, i] {
            const auto r = client.send({"GET", server.url("/n/" + std::to_string(i)), {}, "", std::nullopt});
            bodies[i] = r ? r->body : r.error();
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bodies[i], "/n/" + std::to_string(i));
}

// A server that answers every request with a body far larger than any reply of the rooms
// server, announced by its length or not.
class EndlessServer {
public:
    // One accepted connection per server. With `announced` the head carries Content-Length, so
    // curl can refuse it through CURLOPT_MAXFILESIZE_LARGE before any body. Without it,
    // append_body stops the transfer once the body would pass 32 MiB.
    EndlessServer(bool announced) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, announced] {
            const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // accept fails when the destructor shuts the listener down before any client
            // connected; the thread then just ends.
            if (socket < 0) return;
            char request[4096];
            (void)::recv(socket, request, sizeof request, 0);
            const std::string head = announced
                                         ? "HTTP/1.1 200 X\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n"
                                         : std::string("HTTP/1.1 200 X\r\nConnection: close\r\n\r\n");
            (void)::send(socket, head.data(), head.size(), MSG_NOSIGNAL);
            // 1 MiB per send; the loop stops once 256 MiB went out or once send fails because the
            // client closed after refusing the body.
            const std::string piece(1 << 20, '[');
            for (std::size_t sent = 0; sent < kBody;) {
                const ssize_t n = ::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(socket);
        });
    }
    // Shutting the listener down first lets an accept still blocked in the thread return, so the
    // join below can finish.
    ~EndlessServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/rooms/public"; }

    // 256 MiB, eight times the client's 32 MiB cap.
    static constexpr std::size_t kBody = std::size_t{256} << 20;

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// However large a reply a server sends, the client stops reading it well before it fills the
// memory, and says so as a failure.
TEST(HttpClient, AHugeReplyIsAFailureNotAllOfTheMemory) {
    for (const bool announced : {true, false}) {
        EndlessServer server(announced);
        const auto client = HttpClient::create(60s).value();
        const auto response = client.send({"GET", server.url(), {}, "", std::nullopt});
        ASSERT_FALSE(response) << "announced: " << announced << ", a body of " << response->body.size();
        EXPECT_EQ(response.error().find("error sending request for url (" + server.url() + "): "), 0u)
            << response.error();
        EXPECT_NE(response.error().find("too large"), std::string::npos) << response.error();
    }
}

}  // namespace
}  // namespace ruvo
