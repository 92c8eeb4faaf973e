#include "room/room_hub.h"

#include "io_runner.h"
#include "room/saved_playback.h"
#include "room/ws_session.h"
#include "upgrade.h"
#include "wall_clock.h"

namespace ruvo::room {

namespace beast = boost::beast;
namespace net = boost::asio;

RoomHub::RoomHub(rooms::Storage& storage, HubOptions options)
    : storage_(storage), options_(options), saver_(storage), stored_client_ids_(storage) {
    unsigned n = options_.threads ? options_.threads : rooms::usable_cores();
    for (unsigned i = 0; i < n; ++i) contexts_.push_back(std::make_unique<net::io_context>(1));
    for (auto& ctx : contexts_)
        threads_.emplace_back([ctx = ctx.get()] {
            auto work = net::make_work_guard(*ctx);
            rooms::run_until_stopped(*ctx);
        });
}

RoomHub::~RoomHub() {
    for (auto& ctx : contexts_) ctx->stop();
    for (auto& t : threads_) t.join();
    rooms_.clear();
    saver_.flush();
}

void RoomHub::accept(rooms::Upgrade&& upgrade, const rooms::User& user, const std::string& code) {
    auto room = room_for(code);
    if (!room) return;  // the room went away after its ticket was checked: the socket closes
    // Move the socket onto its room's thread.
    beast::error_code ec;
    auto socket = upgrade.stream.release_socket();
    auto protocol = socket.local_endpoint(ec).protocol();
    auto handle = ec ? -1 : socket.release(ec);
    if (ec) {
        room->arrival_failed();
        return;
    }
    WsSession::Socket own(room->context().get_executor(), protocol, handle);
    auto session = std::make_shared<WsSession>(std::move(own), next_conn_++, MemberIdentity{user.uid, user.name}, room,
                                               options_.limits);
    session->start(std::move(upgrade.request));
    // The account may have been deleted after its ticket was checked but before the room knew
    // of this socket, so that the deletion did not reach it. From here on it would: look again.
    if (!account_exists(user.uid)) room->close_user(user.uid, rooms::kCloseRemoved);
}

bool RoomHub::account_exists(const std::string& uid) {
    try {
        return storage_.find_user(uid).has_value();
    } catch (const rooms::StorageError&) {
        return true;  // a failing database says nothing of the account: the admission stands
    }
}

std::shared_ptr<LiveRoom> RoomHub::room_for(const std::string& code) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = rooms_.find(code); it != rooms_.end()) {
            it->second->expect_arrival();
            return it->second;
        }
    }
    auto loaded = load_room(code);
    if (!loaded) return nullptr;
    std::lock_guard lock(mutex_);
    auto [it, inserted] = rooms_.emplace(code, loaded);  // another socket may have loaded it meanwhile
    it->second->expect_arrival();
    return it->second;
}

std::shared_ptr<LiveRoom> RoomHub::load_room(const std::string& code) {
    std::optional<rooms::RoomRecord> record;
    try {
        record = storage_.find_room(code);
    } catch (const rooms::StorageError& e) {
        storage_log_.write(std::string("storage: ") + e.what());
    }
    if (!record) return nullptr;
    PlaybackState initial;
    initial.anchorServerTime = steady_now_ms();
    if (auto stored = saver_.load(code)) {
        auto version = static_cast<std::uint64_t>(std::max<std::int64_t>(stored->version, 0));
        if (auto p = load_playback_text(stored->state_json, version, steady_now_ms(), rooms::wall_now_ms()))
            initial = std::move(*p);
        else
            initial.version = version;  // keep counting up even past a state that cannot be read
    }
    RoomEngine engine(RoomRules{record->mode, record->host_uid}, std::move(initial), options_.timings, client_ids_);
    auto& ctx = *contexts_[next_context_++ % contexts_.size()];
    return std::make_shared<LiveRoom>(ctx, code, std::move(engine), saver_,
                                      [this](const std::shared_ptr<LiveRoom>& r) { put_away(r); });
}

void RoomHub::put_away(const std::shared_ptr<LiveRoom>& room) {
    std::lock_guard lock(mutex_);
    auto it = rooms_.find(room->code());
    if (it != rooms_.end() && it->second == room && room->arriving() == 0) rooms_.erase(it);
}

bool RoomHub::holds_room(const std::string& code) {
    std::lock_guard lock(mutex_);
    return rooms_.contains(code);
}

std::vector<std::shared_ptr<LiveRoom>> RoomHub::all_rooms() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<LiveRoom>> out;
    out.reserve(rooms_.size());
    for (auto& [code, room] : rooms_) out.push_back(room);
    return out;
}

void RoomHub::close_user_sockets(const std::string& uid, std::uint16_t close_code) {
    for (auto& room : all_rooms()) room->close_user(uid, close_code);
}

void RoomHub::close_room(const std::string& code, std::uint16_t close_code) {
    std::shared_ptr<LiveRoom> room;
    {
        std::lock_guard lock(mutex_);
        if (auto it = rooms_.find(code); it != rooms_.end()) {
            room = std::move(it->second);
            rooms_.erase(it);
        }
    }
    saver_.forget(code);
    if (room) room->close_all(close_code);
}

std::vector<rooms::LiveRoomSummary> RoomHub::live_rooms() {
    std::vector<rooms::LiveRoomSummary> out;
    for (auto& room : all_rooms()) {
        auto s = room->snapshot();
        if (s.count > 0) out.push_back(std::move(s));
    }
    return out;
}

void RoomHub::room_settings_changed(const std::string&, const std::string&, const std::string&) {
    // Title and visibility play no part in a live room: the room list reads them from storage.
}

}  // namespace ruvo::room
