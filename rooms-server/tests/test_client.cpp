/*
 * A blocking HTTP/1.1 client over Boost.Beast that only talks to 127.0.0.1. A Connection keeps one
 * socket and one read buffer in State for its whole life, so bytes read past one reply stay there
 * for the next request on that connection. The free functions request and upgrade open a fresh
 * connection for every call. Any write or read failure gives back a Reply whose status is still 0.
 */
#include "test_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <optional>

namespace ruvo::rooms::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// The io_context must be declared before the socket, which is built from it.
struct Connection::State {
    net::io_context ioc;
    tcp::socket socket{ioc};
    beast::flat_buffer buffer;
};

Connection::Connection(unsigned short port) : state_(new State) {
    state_->socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
}

Connection::~Connection() {
    delete state_;
}

Reply Connection::request(const std::string& method, const std::string& target, const Headers& headers,
                          const std::string& body) {
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, "127.0.0.1");
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    // Only a body or a POST gets a Content-Length, so a POST without a body sends a length of 0
    // and a GET without a body sends none.
    if (!body.empty() || method == "POST") req.prepare_payload();
    beast::error_code ec;
    http::write(state_->socket, req, ec);
    Reply reply;
    if (ec) return reply;
    std::optional<http::response_parser<http::string_body>> parser;
    // Skip an interim "100 Continue" and read the final reply.
    do {
        // A parser reads one message, so each reply header needs a fresh one; a body over 64 MiB
        // makes the read fail.
        parser.emplace();
        parser->body_limit(64 * 1024 * 1024);
        http::read_header(state_->socket, state_->buffer, *parser, ec);
        if (ec) return reply;
        if (parser->get().result() == http::status::continue_) reply.saw_continue = true;
    } while (parser->get().result() == http::status::continue_);
    http::read(state_->socket, state_->buffer, *parser, ec);
    if (ec) return reply;
    const auto& res = parser->get();
    reply.status = res.result_int();
    reply.body = res.body();
    for (const auto& field : res) {
        std::string name(field.name_string());
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // When a header name repeats, only its last value is kept.
        reply.headers[name] = std::string(field.value());
    }
    return reply;
}

std::string Connection::raw(const std::string& bytes) {
    beast::error_code ec;
    net::write(state_->socket, net::buffer(bytes), ec);
    std::string received;
    std::array<char, 4096> chunk{};
    while (true) {
        // Reading stops at the first error, the server closing included, and every chunk that
        // arrived before it is kept.
        const std::size_t n = state_->socket.read_some(net::buffer(chunk), ec);
        received.append(chunk.data(), n);
        if (ec) break;
    }
    return received;
}

Reply request(unsigned short port, const std::string& method, const std::string& target, const Headers& headers,
              const std::string& body) {
    Connection connection(port);
    return connection.request(method, target, headers, body);
}

std::string upgrade(unsigned short port, const std::string& target) {
    Connection connection(port);
    return connection.raw("GET " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n"
                          "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
}

}  // namespace ruvo::rooms::test
