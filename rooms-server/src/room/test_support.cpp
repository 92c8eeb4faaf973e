/*
 * Test helpers that run the rooms server in-process or as a child process and talk to it over HTTP
 * and WebSocket. TestServer opens a database, starts a RoomHub and the HTTP server on a port the
 * system picks, and runs them on threads of its own. post, create_room and socket_target drive the
 * HTTP API to get a room code and then a WebSocket target that carries a ticket. TestSocket
 * connects to that target and reads frames under time limits, reporting problems to gtest instead
 * of throwing. ServerProcess runs the built binary and learns its port from what it writes to
 * stderr.
 */
#include "room/test_support.h"

#include <boost/asio/connect.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>

namespace ruvo::room::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers in the name keep test runs in parallel from sharing a directory.
    path = std::filesystem::temp_directory_path() / ("ruvo-rooms-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    std::filesystem::remove_all(path, ignored);
}

TestServer::TestServer(const std::filesystem::path& db_file, HubOptions hub) {
    auto storage = rooms::Storage::open(db_file.string());
    if (!storage) throw std::runtime_error("storage: " + storage.error());
    storage_ = std::move(storage).value();
    // Two hub threads unless the test asks for a count, instead of one per core.
    if (!hub.threads) hub.threads = 2;
    hub_ = std::make_unique<RoomHub>(*storage_, hub);
    rooms::ServerOptions options;
    // Port 0 lets the system choose a free port, which is read back into port_ below.
    options.port = 0;
    options.auth.dev = true;
    // A high hourly room limit, so that tests which create many rooms are not refused.
    options.limits.rooms_per_hour = 1000;
    auto server = rooms::Server::start(ioc_, *storage_, *hub_, options);
    if (!server) throw std::runtime_error("server: " + server.error());
    server_ = std::move(server).value();
    port_ = server_->port();
    // Two threads run the HTTP side's context until the destructor stops it.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
}

TestServer::~TestServer() {
    // The order matters: stop the server, stop its context, join the threads that use it, then
    // release the server before the hub it was started with.
    server_->stop();
    ioc_.stop();
    for (auto& t : threads_) t.join();
    server_.reset();
    hub_.reset();
}

// One request on a fresh connection, with `credential` as a bearer token. The body is parsed
// without exceptions, so a body that is not JSON comes back as a discarded value.
HttpResult post(unsigned short port, const std::string& target, const json& body, const std::string& credential) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set(http::field::authorization, "Bearer " + credential);
    req.set(http::field::content_type, "application/json");
    req.body() = body.dump();
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return {res.result_int(), json::parse(res.body(), nullptr, false)};
}

std::string create_room(unsigned short port, const std::string& host, const std::string& mode) {
    HttpResult r =
        post(port, "/v1/rooms", {{"mode", mode}, {"title", "Sala de teste"}, {"visibility", "private"}}, host);
    // Anything but 201 throws with the status and body, which ends the test with a readable
    // message.
    if (r.status != 201) throw std::runtime_error("create room: " + std::to_string(r.status) + " " + r.body.dump());
    // at() throws when the response has no code.
    return r.body.at("code").get<std::string>();
}

std::string socket_target(unsigned short port, const std::string& who, const std::string& code) {
    HttpResult r = post(port, "/v1/rooms/" + code + "/ticket", json::object(), who);
    if (r.status != 200) throw std::runtime_error("ticket: " + std::to_string(r.status) + " " + r.body.dump());
    std::string ticket = r.body.at("ticket").get<std::string>();
    std::string encoded;
    // Percent-encodes every byte but letters, digits, '-', '_', '.' and '*'; for example '+'
    // (0x2B) becomes %2B and '/' becomes %2F.
    for (unsigned char c : ticket) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            encoded += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    // The WebSocket path given by the server, with the encoded ticket as its query.
    return r.body.at("ws").get<std::string>() + "?ticket=" + encoded;
}

ServerProcess::ServerProcess(const std::string& binary, const std::filesystem::path& db_file) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    std::string db = db_file.string();
    pid_ = fork();
    if (pid_ == 0) {
        // The child's stderr goes into the pipe, so that the parent can read the line that names
        // the port.
        dup2(pipe_fds[1], STDERR_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        execl(binary.c_str(), binary.c_str(), "--dev", "--listen", "127.0.0.1:0", "--db", db.c_str(), nullptr);
        // Reached only when execl fails; _exit ends the child without running the parent's
        // destructors or exit handlers.
        _exit(127);
    }
    // The parent closes its write end, so read returns 0 once the child exits and the wait below
    // ends with an error instead of hanging.
    close(pipe_fds[1]);
    output_ = pipe_fds[0];
    // It says where it listens once it does.
    std::string said;
    char chunk[256];
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    std::smatch m;
    // The pattern is searched in everything read so far, since the line may arrive split across
    // reads.
    while (!std::regex_search(said, m, listening)) {
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("ruvo-rooms did not start: " + said);
        said.append(chunk, static_cast<std::size_t>(n));
    }
    port_ = static_cast<unsigned short>(std::stoi(m[1].str()));
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        // SIGKILL, then waitpid to reap the child so that no zombie is left behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
}

int ServerProcess::terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // pid_ is cleared so that the destructor does not signal or wait a second time.
    pid_ = -1;
    // -1 when a signal ended the process, otherwise its exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestSocket::TestSocket(unsigned short port, const std::string& target) : ws_(ioc_) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    ws_.handshake("127.0.0.1:" + std::to_string(port), target);
    ws_.text(true);
}

void TestSocket::send_text(const std::string& text) {
    ws_.write(net::buffer(text));
}

void TestSocket::send_binary(const std::string& bytes) {
    // Binary for this one write, then back to text, which the constructor set as the default.
    ws_.binary(true);
    ws_.write(net::buffer(bytes));
    ws_.text(true);
}

void TestSocket::send(const std::string& type, const json& d) {
    // Each frame gets an id of "test:" followed by a per-socket counter.
    json frame = {{"v", 1}, {"t", type}, {"id", "test:" + std::to_string(next_id_++)}, {"d", d}};
    send_text(frame.dump());
}

// Runs the context for at most `limit`; restart is needed because an earlier run leaves it
// stopped.
bool TestSocket::read(std::chrono::milliseconds limit, beast::error_code& ec) {
    bool done = false;
    buffer_.clear();
    ws_.async_read(buffer_, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    ioc_.restart();
    ioc_.run_for(limit);
    if (done) return true;
    // Give up on the socket: close it and let the read end.
    beast::get_lowest_layer(ws_).close();
    ioc_.restart();
    ioc_.run();
    return false;
}

json TestSocket::next(std::chrono::milliseconds limit) {
    beast::error_code ec;
    if (!read(limit, ec)) {
        ADD_FAILURE() << "no frame within " << limit.count() << " ms";
        return nullptr;
    }
    if (ec) {
        ADD_FAILURE() << "read failed: " << ec.message() << " (close code " << ws_.reason().code << ")";
        return nullptr;
    }
    // The frame is parsed without exceptions; a discarded value is returned after the failure is
    // reported.
    json j = json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false);
    if (j.is_discarded()) ADD_FAILURE() << "not JSON: " << beast::buffers_to_string(buffer_.data());
    return j;
}

json TestSocket::next_of(const std::string& type, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "no " << type << " frame within " << limit.count() << " ms";
            return nullptr;
        }
        json j = next(left);
        // A null result, meaning a failure was already reported, ends the search too; frames of
        // other types are skipped.
        if (j.is_null() || j.value("t", "") == type) return j;
    }
}

std::optional<std::uint16_t> TestSocket::closed_with(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        beast::error_code ec;
        if (left.count() <= 0 || !read(left, ec)) return std::nullopt;
        // A close frame ends the read with websocket::error::closed, and reason() holds the code
        // the server sent. Frames before it are skipped; any other error or a timeout gives none.
        if (ec == websocket::error::closed) return ws_.reason().code;
        if (ec) return std::nullopt;
    }
}

bool TestSocket::ended(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        beast::error_code ec;
        if (left.count() <= 0 || !read(left, ec)) return false;
        // Any error ends the wait, a close among them; frames read before it are thrown away.
        if (ec) return true;
    }
}

}  // namespace ruvo::room::testing
