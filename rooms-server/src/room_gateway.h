#pragma once
// The seam between the HTTP side of the server and the live rooms: the HTTP side authenticates
// a WebSocket upgrade by its ticket and hands the connection over; the live side answers what
// the HTTP API needs to know about the rooms that have people in them.

#include <cstdint>
#include <string>
#include <vector>

namespace ruvo::rooms {

// The signed-in user behind a request or a socket.
struct User {
    std::string uid;
    std::string name;
};

// What the public room list shows of a room that has people in it.
struct LiveRoomSummary {
    std::string code;
    std::vector<std::string> people;  // display names of those present, in the room's order
    int count = 0;                    // number of people present
    std::string content_title;        // empty while nothing is chosen
    std::string provider;             // the content's provider word, empty while nothing is chosen
    std::string art;                  // the content's artwork address, empty when none
};

struct Upgrade;  // upgrade.h

// WebSocket close code that tells a member the server removed it.
inline constexpr std::uint16_t kCloseRemoved = 4003;

// Implemented by the live-room side. Every member may be called from any thread, concurrently.
class RoomGateway {
public:
    virtual ~RoomGateway() = default;

    // Takes over a connection whose upgrade request carried a valid ticket for `code`.
    virtual void accept(Upgrade&& upgrade, const User& user, const std::string& code) = 0;

    // Closes every socket of the user, in every room, with `close_code`.
    virtual void close_user_sockets(const std::string& uid, std::uint16_t close_code) = 0;

    // The room no longer exists: closes every socket in it with `close_code` and forgets it.
    virtual void close_room(const std::string& code, std::uint16_t close_code) = 0;

    // The rooms that have at least one person in them. Must not block for long: the public
    // room list asks for it on every request.
    virtual std::vector<LiveRoomSummary> live_rooms() = 0;

    // The host changed the room's title or visibility (both given with their new values).
    virtual void room_settings_changed(const std::string& code, const std::string& title,
                                       const std::string& visibility) = 0;
};

}  // namespace ruvo::rooms
