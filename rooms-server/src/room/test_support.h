#pragma once
// For tests over real sockets: the whole rooms server in this process on a loopback port
// (development credentials, a database in a temporary folder), an HTTP caller, and a
// WebSocket member that reads frames with a time limit.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "room/room_hub.h"
#include "server.h"
#include "storage.h"

namespace ruvo::room::testing {

using nlohmann::json;

// A temporary folder, removed with everything in it.
struct TempDir {
    TempDir();
    ~TempDir();
    std::filesystem::path path;
};

struct HttpResult {
    unsigned status = 0;
    json body;  // null when the body is not JSON
};

// The HTTP API of a rooms server on a loopback port.
HttpResult post(unsigned short port, const std::string& target, const json& body, const std::string& credential);
// A new room of `host`; its code.
std::string create_room(unsigned short port, const std::string& host, const std::string& mode);
// The address, with a fresh ticket, of the room's socket for `who`.
std::string socket_target(unsigned short port, const std::string& who, const std::string& code);

class TestServer {
public:
    explicit TestServer(const std::filesystem::path& db_file, HubOptions hub = {});
    ~TestServer();  // stops everything, then writes what waits to be saved

    unsigned short port() const { return port_; }
    RoomHub& hub() { return *hub_; }

    // Development credential of user `uid` called `name`; the server knows them as "dev-" + uid.
    static std::string dev(const std::string& uid, const std::string& name) { return "dev:" + uid + ":" + name; }

    HttpResult post(const std::string& target, const json& body, const std::string& credential) {
        return testing::post(port_, target, body, credential);
    }
    std::string create_room(const std::string& host, const std::string& mode) {
        return testing::create_room(port_, host, mode);
    }
    std::string socket_target(const std::string& who, const std::string& code) {
        return testing::socket_target(port_, who, code);
    }

private:
    std::unique_ptr<rooms::Storage> storage_;
    boost::asio::io_context ioc_;
    std::unique_ptr<RoomHub> hub_;
    std::unique_ptr<rooms::Server> server_;
    std::vector<std::thread> threads_;
    unsigned short port_ = 0;
};

// The ruvo-rooms program itself, in development mode on a free loopback port.
class ServerProcess {
public:
    ServerProcess(const std::string& binary, const std::filesystem::path& db_file);
    ~ServerProcess();  // kills it if it still runs
    unsigned short port() const { return port_; }
    // Asks it to end (SIGTERM) and waits; its exit status, -1 when a signal ended it.
    int terminate();

private:
    int pid_ = -1;
    int output_ = -1;
    unsigned short port_ = 0;
};

// One WebSocket client. Reads never wait longer than their limit: a missing frame fails the test.
class TestSocket {
public:
    TestSocket(unsigned short port, const std::string& target);

    void send_text(const std::string& text);
    void send_binary(const std::string& bytes);
    void send(const std::string& type, const json& d);
    // The next frame as JSON; null (and a test failure) when none arrives in time.
    json next(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The next frame of type `type`, skipping the others; null when none arrives in time.
    json next_of(const std::string& type, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads until the server closes; its close code, or none when the socket did not close in time.
    std::optional<std::uint16_t> closed_with(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Reads until the connection ends in any way; false when it is still open after `limit`.
    bool ended(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    // Runs one read to its end or the limit; false when it did not end in time.
    bool read(std::chrono::milliseconds limit, boost::beast::error_code& ec);

    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    int next_id_ = 1;
};

}  // namespace ruvo::room::testing
