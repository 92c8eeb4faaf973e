#pragma once
// A real server on a free loopback port, run in-process on its own threads, with a
// recording stand-in for the live rooms.

#include "room_gateway.h"
#include "server.h"
#include "storage.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruvo::rooms::test {

// Records what the HTTP side tells the live rooms, and answers the live rooms it is given.
// An accepted socket gets a short text naming the user and the room, then is closed.
class RecordingGateway final : public RoomGateway {
public:
    struct Accepted {
        User user;
        std::string code;
        std::string target;
    };
    struct Settings {
        std::string code, title, visibility;
    };

    void accept(Upgrade&& upgrade, const User& user, const std::string& code) override;
    void close_user_sockets(const std::string& uid, std::uint16_t close_code) override;
    void close_room(const std::string& code, std::uint16_t close_code) override;
    std::vector<LiveRoomSummary> live_rooms() override;
    void room_settings_changed(const std::string& code, const std::string& title,
                               const std::string& visibility) override;

    void set_live(std::vector<LiveRoomSummary> rooms);
    std::vector<Accepted> accepted();
    std::vector<std::pair<std::string, std::uint16_t>> closed_users();
    std::vector<std::pair<std::string, std::uint16_t>> closed_rooms();
    std::vector<Settings> settings();

private:
    std::mutex mutex_;
    std::vector<LiveRoomSummary> live_;
    std::vector<Accepted> accepted_;
    std::vector<std::pair<std::string, std::uint16_t>> closed_users_, closed_rooms_;
    std::vector<Settings> settings_;
};

class TestServer {
public:
    // `db` ":memory:" for a private in-memory database.
    explicit TestServer(ServerOptions options = dev_options(), const std::string& db = ":memory:");
    ~TestServer();

    static ServerOptions dev_options();

    unsigned short port() const { return server_->port(); }
    Storage& storage() { return *storage_; }
    RecordingGateway gateway;

private:
    boost::asio::io_context ioc_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Server> server_;
    std::vector<std::thread> threads_;
};

// A folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace ruvo::rooms::test
