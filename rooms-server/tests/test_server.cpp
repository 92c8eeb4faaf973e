/*
 * Implements the recording gateway and the in-process server harness. RecordingGateway stores
 * every call the server makes in vectors guarded by one mutex, and its getters return copies, so a
 * test thread can read them while server threads keep writing. TestServer opens storage first,
 * starts the server on its io_context against that storage and the public gateway, then runs the
 * context on two threads. Its destructor stops the server before the context and joins the
 * threads. TempDir makes a randomly named folder and removes it with its contents on destruction.
 */
#include "test_server.h"

#include "upgrade.h"

#include <boost/asio/write.hpp>

#include <random>
#include <stdexcept>

namespace ruvo::rooms::test {

void RecordingGateway::accept(Upgrade&& upgrade, const User& user, const std::string& code) {
    {
        // The record is made under the lock in its own scope, so the mutex is released before the
        // blocking write and close on the socket.
        std::lock_guard lock(mutex_);
        // The target is copied into a string because the request belongs to the upgrade, which
        // this method does not keep.
        accepted_.push_back({user, code, std::string(upgrade.request.target())});
    }
    boost::beast::error_code ec;
    // Errors go into ec and are dropped, so a client that has already left does not raise on a
    // server thread. The text reads, for example, "admitted dev-ana " followed by the room code.
    boost::asio::write(upgrade.stream.socket(), boost::asio::buffer("admitted " + user.uid + " " + code), ec);
    upgrade.stream.socket().close(ec);
}

void RecordingGateway::close_user_sockets(const std::string& uid, std::uint16_t close_code) {
    std::lock_guard lock(mutex_);
    closed_users_.emplace_back(uid, close_code);
}

void RecordingGateway::close_room(const std::string& code, std::uint16_t close_code) {
    std::lock_guard lock(mutex_);
    closed_rooms_.emplace_back(code, close_code);
}

std::vector<LiveRoomSummary> RecordingGateway::live_rooms() {
    std::lock_guard lock(mutex_);
    return live_;
}

void RecordingGateway::room_settings_changed(const std::string& code, const std::string& title,
                                             const std::string& visibility) {
    std::lock_guard lock(mutex_);
    settings_.push_back({code, title, visibility});
}

void RecordingGateway::set_live(std::vector<LiveRoomSummary> rooms) {
    std::lock_guard lock(mutex_);
    live_ = std::move(rooms);
}

std::vector<RecordingGateway::Accepted> RecordingGateway::accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::vector<std::pair<std::string, std::uint16_t>> RecordingGateway::closed_users() {
    std::lock_guard lock(mutex_);
    return closed_users_;
}

std::vector<std::pair<std::string, std::uint16_t>> RecordingGateway::closed_rooms() {
    std::lock_guard lock(mutex_);
    return closed_rooms_;
}

std::vector<RecordingGateway::Settings> RecordingGateway::settings() {
    std::lock_guard lock(mutex_);
    return settings_;
}

ServerOptions TestServer::dev_options() {
    ServerOptions options;
    // Port 0 lets the system choose a free port, which tests read back through port(). Dev auth
    // lets tests sign in with bearer strings such as dev:ana:Ana.
    options.port = 0;
    options.auth.dev = true;
    return options;
}

TestServer::TestServer(ServerOptions options, const std::string& db) {
    // Storage is opened before the server because Server::start takes it by reference. A failure
    // in either step becomes an exception that carries the error text.
    auto storage = Storage::open(db);
    if (!storage) throw std::runtime_error("storage: " + storage.error());
    storage_ = std::move(storage).value();
    auto server = Server::start(ioc_, *storage_, gateway, std::move(options));
    if (!server) throw std::runtime_error("server: " + server.error());
    server_ = std::move(server).value();
    // Two threads serve the context, so one request can be handled while another handler is still
    // running.
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { ioc_.run(); });
}

TestServer::~TestServer() {
    // The server stops first so it accepts nothing new. Stopping the context then makes each run()
    // return, and the threads are joined before server_, storage_ and ioc_ are destroyed.
    server_->stop();
    ioc_.stop();
    for (auto& thread : threads_) thread.join();
}

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers form the name, so concurrently running tests get separate folders.
    path_ = std::filesystem::temp_directory_path() / ("ruvo-rooms-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::filesystem::remove_all(path_);
}

}  // namespace ruvo::rooms::test
