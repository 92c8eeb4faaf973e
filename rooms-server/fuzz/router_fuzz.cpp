// Feeds arbitrary requests to the HTTP router and the socket admission: neither may crash,
// and every answer must be a JSON object or an image.
//
// Input: method, target and "Authorization" value on the first three lines, the body after.

#include "auth.h"
#include "router.h"
#include "socket_admission.h"
#include "storage.h"
#include "tickets.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

namespace {

using namespace ruvo::rooms;

// A gateway that accepts and closes nothing and always reports the same two live rooms, so route
// handlers that reach the gateway get fixed, repeatable answers.
class StaticRooms final : public RoomGateway {
public:
    void accept(Upgrade&&, const User&, const std::string&) override {}
    void close_user_sockets(const std::string&, std::uint16_t) override {}
    void close_room(const std::string&, std::uint16_t) override {}
    std::vector<LiveRoomSummary> live_rooms() override {
        // The first summary's code matches the room stored by seeded_storage and the second's
        // matches no stored room, so the router sees both cases.
        return {{"AAAA2345", {"Ana"}, 1, "Duna", "hbo", ""}, {"ZZZZ9999", {}, 3, "", "", ""}};
    }
    void room_settings_changed(const std::string&, const std::string&, const std::string&) override {}
};

// Aborts if the in-memory store cannot open, since no input could run without it; seeds user
// "dev-a" and room "AAAA2345", which the ticket issued for each input names.
std::unique_ptr<Storage> seeded_storage() {
    auto opened = Storage::open(":memory:");
    if (!opened) std::abort();
    std::unique_ptr<Storage> storage = std::move(opened).value();
    storage->ensure_user("dev-a", "A", 0);
    storage->insert_room({"AAAA2345", "Sala", "public", "group", "dev-a", 0});
    return storage;
}

// Members start in declaration order, so storage exists before the router takes *storage; dev mode
// lets inputs such as "Bearer dev:x" pass authentication and reach the signed-in routes.
struct World {
    std::unique_ptr<Storage> storage = seeded_storage();
    Authenticator auth{AuthOptions{.dev = true, .project_id = "fuzz"}};
    TicketBook tickets{std::chrono::seconds(60), SteadyClock::now};
    StaticRooms rooms;
    Router router{*storage, auth, tickets, rooms, RouterLimits{}, SteadyClock::now};
};

// Returns the text before the first newline and consumes it with the newline; with no newline it
// returns the rest and leaves input empty, so "GET\n/x" gives "GET" and leaves "/x".
std::string_view take_line(std::string_view& input) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and kept across inputs, so users, rooms, images and tickets written by one input
    // are still there for the next.
    static World world;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    HttpRequest request;
    request.method = take_line(input);
    request.target = take_line(input);
    request.authorization = take_line(input);
    request.host = "127.0.0.1:8787";
    request.body = input;

    const HttpReply reply = world.router.handle(request);
    if (reply.status < 200 || reply.status > 599) std::abort();
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object and so aborts like any non-object reply.
    if (reply.content_type == "application/json" && !nlohmann::json::parse(reply.body, nullptr, false).is_object()) {
        std::abort();
    }
    // A fresh valid ticket for the seeded user and room each run drives admission down its
    // accepting path next to the fuzzed target.
    const std::string ticket = world.tickets.issue("dev-a", "AAAA2345");
    admit_socket(request.target, world.tickets, *world.storage);
    admit_socket("/v1/rooms/AAAA2345/ws?ticket=" + ticket, world.tickets, *world.storage);
    return 0;
}
