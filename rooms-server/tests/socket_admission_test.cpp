// Opening a room's WebSocket over real sockets: one-time tickets bound to user and room.

#include "test_client.h"
#include "test_server.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

const Headers ana = bearer("dev:ana:Ana");
const Headers bia = bearer("dev:bia:Bia");

std::string create_room(unsigned short port) {
    return request(port, "POST", "/v1/rooms", ana, "{}").json()["code"];
}

// Asks for a ticket and joins the returned socket path with it as a query, giving the ws value
// then ?ticket= and the ticket.
std::string socket_target(unsigned short port, const std::string& code, const Headers& who) {
    const json reply = request(port, "POST", "/v1/rooms/" + code + "/ticket", who, "{}").json();
    return reply["ws"].get<std::string>() + "?ticket=" + reply["ticket"].get<std::string>();
}

// A successful upgrade's received text begins "admitted ", as in "admitted dev-bia " followed by
// the room code.
bool admitted(const std::string& received) {
    return received.starts_with("admitted ");
}
bool refused(const std::string& received) {
    // A refusal must be both an HTTP 401 status line and the unauthenticated error body.
    return received.starts_with("HTTP/1.1 401") && received.find(R"({"error":"unauthenticated"})") != std::string::npos;
}

TEST(SocketAdmission, AFreshTicketHandsTheSocketToTheRoomOnce) {
    TestServer server;
    const std::string code = create_room(server.port());
    const std::string target = socket_target(server.port(), code, bia);

    // The room was created by Ana, yet Bia's ticket for it is admitted.
    EXPECT_EQ(upgrade(server.port(), target), "admitted dev-bia " + code);
    const auto accepted = server.gateway.accepted();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].user.uid, "dev-bia");
    EXPECT_EQ(accepted[0].user.name, "Bia");
    EXPECT_EQ(accepted[0].code, code);
    // The gateway receives the full target, query included.
    EXPECT_EQ(accepted[0].target, target);

    // The same target presented again is refused, and the gateway still holds one accepted socket.
    EXPECT_TRUE(refused(upgrade(server.port(), target)));  // used up
    EXPECT_EQ(server.gateway.accepted().size(), 1u);
}

TEST(SocketAdmission, RefusesTicketsThatDoNotFit) {
    TestServer server;
    const std::string code = create_room(server.port());
    const std::string other = create_room(server.port());
    const std::string for_other = socket_target(server.port(), other, bia);
    // 8 is the length of "?ticket=", so this keeps the ticket value alone.
    const std::string ticket = for_other.substr(for_other.find("?ticket=") + 8);

    // A real ticket for the wrong room, no ticket, an empty one, 32 zeros, and the real ticket on
    // paths other than ws.
    const std::string cases[] = {
        "/v1/rooms/" + code + "/ws?ticket=" + ticket,  // issued for another room
        "/v1/rooms/" + code + "/ws",
        "/v1/rooms/" + code + "/ws?ticket=",
        "/v1/rooms/" + code + "/ws?ticket=" + std::string(32, '0'),
        "/v1/rooms/" + code + "/chat?ticket=" + ticket,
        "/v1/rooms/public?ticket=" + ticket,
    };
    for (const auto& target : cases) EXPECT_TRUE(refused(upgrade(server.port(), target))) << target;
    // The mismatched presentation used the ticket up.
    EXPECT_TRUE(refused(upgrade(server.port(), for_other)));
    EXPECT_TRUE(server.gateway.accepted().empty());
}

TEST(SocketAdmission, RefusesAnExpiredTicket) {
    VirtualClock clock;
    ServerOptions options = TestServer::dev_options();
    // Tickets last 150 ms, read from a virtual clock the test advances by hand.
    options.ticket_lifetime = std::chrono::milliseconds(150);
    options.steady_now = clock.reader();
    TestServer server(options);
    const std::string code = create_room(server.port());
    const std::string fresh = socket_target(server.port(), code, ana);
    const std::string stale = socket_target(server.port(), code, ana);
    // Two tickets taken at the same instant; the fresh one shows the setup admits before time
    // moves.
    EXPECT_TRUE(admitted(upgrade(server.port(), fresh)));
    // Advancing exactly the lifetime is enough for refusal, so a ticket is already stale when its
    // lifetime has fully passed.
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(refused(upgrade(server.port(), stale)));
}

TEST(SocketAdmission, RefusesTheTicketOfADeletedAccount) {
    TestServer server;
    const std::string code = create_room(server.port());
    const std::string target = socket_target(server.port(), code, bia);
    // The ticket was issued before the deletion, yet is still refused afterwards.
    ASSERT_EQ(request(server.port(), "POST", "/v1/me/delete", bia, "{}").status, 200u);
    EXPECT_TRUE(refused(upgrade(server.port(), target)));
}

}  // namespace
}  // namespace ruvo::rooms::test
