#pragma once
// The live side of the server: takes over the sockets the HTTP side authenticated, keeps one
// LiveRoom per room that has sockets, and answers the HTTP side's questions about them.

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "room/connection_limits.h"
#include "room/live_room.h"
#include "room/playback_saver.h"
#include "room/stored_client_ids.h"
#include "room_gateway.h"
#include "storage.h"
#include "throttled_log.h"

namespace ruvo::room {

struct HubOptions {
    RoomTimings timings;
    ConnectionLimits limits;
    unsigned threads = 0;  // threads that run the rooms and their sockets; 0: one per core
};

class RoomHub final : public rooms::RoomGateway {
public:
    // Starts the threads of the rooms. Each room and every socket in it live on one of them,
    // so that a broadcast never crosses threads.
    explicit RoomHub(rooms::Storage& storage, HubOptions options = {});
    ~RoomHub() override;  // stops the rooms' threads, then writes the playback states still waiting

    void accept(rooms::Upgrade&& upgrade, const rooms::User& user, const std::string& code) override;
    void close_user_sockets(const std::string& uid, std::uint16_t close_code) override;
    void close_room(const std::string& code, std::uint16_t close_code) override;
    std::vector<rooms::LiveRoomSummary> live_rooms() override;
    void room_settings_changed(const std::string& code, const std::string& title,
                               const std::string& visibility) override;

    // Whether the room is held now: it is put away a while after its last member left.
    bool holds_room(const std::string& code);

private:
    std::shared_ptr<LiveRoom> room_for(const std::string& code);
    std::shared_ptr<LiveRoom> load_room(const std::string& code);
    std::vector<std::shared_ptr<LiveRoom>> all_rooms();
    void put_away(const std::shared_ptr<LiveRoom>& room);
    bool account_exists(const std::string& uid);

    rooms::Storage& storage_;
    HubOptions options_;
    PlaybackSaver saver_;
    StoredClientIds stored_client_ids_;
    ClientIdOwners client_ids_{&stored_client_ids_};                  // of every room
    std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;  // outlive the rooms below
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_context_{0};
    std::atomic<ConnId> next_conn_{1};
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LiveRoom>> rooms_;
    rooms::ThrottledLog storage_log_;
};

}  // namespace ruvo::room
