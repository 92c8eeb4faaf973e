// The connection level over real sockets: paths outside the API, keep-alive, size limits and
// clients that stall.

#include "test_client.h"
#include "test_images.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

const Headers ana = bearer("dev:ana:Ana");

TEST(Routes, PathsOutsideTheApiAndUnknownFormsOfItsPathsAreNotFound) {
    TestServer server;
    const std::pair<std::string, std::string> cases[] = {
        {"GET", "/"},
        {"GET", "/v1"},
        {"GET", "/v2/rooms/public"},
        {"POST", "/v1/feed"},
        {"GET", "/v1/diary"},
        {"POST", "/v1/lists/x/remove/again"},
        {"POST", "/v1/lists/x"},
        {"POST", "/v1/invites/x/accept"},
        {"POST", "/v1/friends/x/block"},
        {"GET", "/v1/watchlist"},
        {"POST", "/v1/me/"},
        {"POST", "/v1/diary/a.b/remove"},
        {"GET", "/v1/rooms"},
        {"POST", "/v1/rooms/public"},
        {"GET", "/v1/me/delete"},
        {"DELETE", "/v1/rooms"},
        {"POST", "/v1/rooms/ABCD2345/ticket/extra"},
    };
    for (const auto& [method, target] : cases) {
        const auto reply = request(server.port(), method, target, ana, method == "GET" ? "" : "{}");
        EXPECT_EQ(reply.status, 404u) << method << " " << target;
        EXPECT_EQ(reply.json(), (json{{"error", "not-found"}})) << method << " " << target;
    }
    // The API asks for a credential before it says what exists.
    EXPECT_EQ(request(server.port(), "POST", "/v1/users", {}, "{}").status, 401u);
}

TEST(Connections, ServeSeveralRequestsOverOneConnection) {
    TestServer server;
    Connection connection(server.port());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(connection.request("POST", "/v1/rooms", ana, "{}").status, 201u);
    }
    EXPECT_EQ(connection.request("GET", "/v1/rooms/public", ana).status, 200u);
}

TEST(Connections, RefuseOversizedRequests) {
    TestServer server;
    {
        const auto reply =
            request(server.port(), "POST", "/v1/rooms", ana, R"({"title":")" + std::string(100 * 1024, 'a') + R"("})");
        EXPECT_EQ(reply.status, 413u);
        EXPECT_EQ(reply.json(), (json{{"error", "too-big"}}));
    }
    {
        // A declared image size beyond the limit is refused before the body is read.
        Connection connection(server.port());
        const std::string answer = connection.raw(
            "POST /v1/me/image?kind=avatar HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dev:a:A\r\n"
            "Expect: 100-continue\r\nContent-Length: 20971521\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
        EXPECT_NE(answer.find(R"({"error":"too-big"})"), std::string::npos);
    }
    {
        Connection connection(server.port());
        const std::string answer = connection.raw(
            "GET /v1/rooms/public HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(32 * 1024, 'p') + "\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 431")) << answer.substr(0, 40);
    }
}

TEST(Connections, AnswerContinueBeforeAnUploadBody) {
    TestServer server;
    Connection connection(server.port());
    const auto reply =
        connection.request("POST", "/v1/me/image?kind=avatar",
                           {{"Authorization", "Bearer dev:ana:Ana"}, {"Expect", "100-continue"}}, gif_picture(1, 1));
    EXPECT_TRUE(reply.saw_continue);
    EXPECT_EQ(reply.status, 200u) << reply.body;
}

TEST(Connections, CloseAClientThatStallsMidRequest) {
    ServerOptions options = TestServer::dev_options();
    options.session.request_timeout = std::chrono::seconds(1);
    TestServer server(options);
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.connect({net::ip::make_address("127.0.0.1"), server.port()});
    net::write(socket, net::buffer(std::string("POST /v1/rooms HTTP/1.1\r\nHost: x\r\n")));
    const auto start = std::chrono::steady_clock::now();
    std::array<char, 256> buffer{};
    boost::system::error_code ec;
    while (!ec) socket.read_some(net::buffer(buffer), ec);  // until the server closes
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Connections, RefuseMalformedRequestsAndCarryOn) {
    TestServer server;
    const std::string inputs[] = {
        "\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "GET / HTTP/9.9\r\n\r\n",
        "POST /v1/rooms HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
        "POST /v1/rooms HTTP/1.1\r\nAuthorization: Bearer dev:a:A\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n",
        std::string("GET /\0 HTTP/1.1\r\n\r\n", 19),
        // Lines ended by a bare line feed, the whole header or one of its lines.
        "GET /v1/rooms/public HTTP/1.1\nHost: x\n\n",
        "GET /v1/rooms/public HTTP/1.1\r\nHost: x\nX-Note: y\r\n\r\n",
        "GET /v1/rooms/public HTTP/1.1\r\nHost: x\r\n\n",
        // Lines ended by a bare carriage return: no end of header ever comes.
        "GET /v1/rooms/public HTTP/1.1\rHost: x\r\r",
        "GET /v1/rooms/public HTTP/1.1\r\nHost: x\rX-Note: y\r\r",
    };
    for (const auto& input : inputs) {
        Connection connection(server.port());
        const std::string answer = connection.raw(input);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << input << answer.substr(0, 40);
    }
    EXPECT_EQ(request(server.port(), "GET", "/v1/rooms/public", ana).status, 200u);
}

// A body whose end the server cannot tell would be read as the next request behind a proxy
// that judges it otherwise: refused, and the connection closed.
TEST(Connections, RefuseABodyInAnyCodingButAFinalChunked) {
    TestServer server;
    for (const char* coding : {"gzip", "chunked, gzip", "identity"}) {
        Connection connection(server.port());
        const std::string answer =
            connection.raw(std::string("POST /v1/rooms HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dev:a:A\r\n") +
                           "Transfer-Encoding: " + coding + "\r\n\r\nGET /v1/rooms/public HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << coding << ": " << answer.substr(0, 40);
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << coding << ": the body was read as a request";
    }
}

// Framing that a proxy in front may judge otherwise than the server: a header folded onto a
// second line (a proxy that does not unfold it sees no "Transfer-Encoding" at all), and a
// chunked body under HTTP/1.0, which has no chunked coding. Refused, and the connection closed.
TEST(Connections, RefuseFoldedHeadersAndChunkedBodiesUnderHttp10) {
    TestServer server;
    const std::string post = "POST /v1/rooms HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer dev:a:A\r\n";
    const std::string chunked_body = "2\r\n{}\r\n0\r\n\r\n";
    const std::string next = "GET /v1/rooms/public HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"coding on a folded line", post + "Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked_body + next},
        {"coding folded with a tab", post + "Transfer-Encoding:\r\n\tchunked\r\n\r\n" + chunked_body + next},
        {"any other folded header", post + "X-Note: one\r\n two\r\nContent-Length: 2\r\n\r\n{}" + next},
        {"chunked under HTTP/1.0",
         "POST /v1/rooms HTTP/1.0\r\nHost: x\r\nAuthorization: Bearer dev:a:A\r\nConnection: keep-alive\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             chunked_body + next},
    };
    for (const auto& [name, input] : cases) {
        Connection connection(server.port());
        const std::string answer = connection.raw(input);
        EXPECT_EQ(answer.substr(0, 13).substr(8), " 400 ") << name << ": " << answer.substr(0, 40);
        EXPECT_EQ(answer.find("HTTP/1.", 1), std::string::npos) << name << ": a second request was read";
    }
    EXPECT_EQ(server.storage().rooms_created_since("dev-a", 0), 0);
    // Unfolded, the same requests are served.
    EXPECT_EQ(
        request(server.port(), "POST", "/v1/rooms", {{"Authorization", "Bearer dev:a:A"}, {"X-Note", "one two"}}, "{}")
            .status,
        201u);
}

// Credentials are checked before the body is read: the refusal comes without waiting for it.
TEST(Connections, RefuseABodyWithoutCredentialsBeforeReadingIt) {
    TestServer server;
    Connection connection(server.port());
    const auto start = std::chrono::steady_clock::now();
    const std::string answer =
        connection.raw("POST /v1/me/image?kind=avatar HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401")) << answer.substr(0, 40);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace ruvo::rooms::test
