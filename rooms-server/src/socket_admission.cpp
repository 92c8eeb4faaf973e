/*
 * Turns the target of a room's socket upgrade into an admission: the path must be a room's socket
 * path with a query, the query's ticket must redeem for the code in that path, and the ticket's
 * user and the room must still be stored.
 */
#include "socket_admission.h"

#include "text.h"

namespace ruvo::rooms {

namespace {
constexpr std::string_view kRoomsPrefix = "/v1/rooms/";
constexpr std::string_view kSocketSuffix = "/ws";
}  // namespace

std::string socket_path(const std::string& code) {
    return std::string(kRoomsPrefix) + code + std::string(kSocketSuffix);
}

std::optional<Admission> admit_socket(std::string_view target, TicketBook& tickets, Storage& storage) {
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    // Without '?' there is no ticket to redeem, so the target is refused at once.
    if (question == std::string_view::npos || !path.starts_with(kRoomsPrefix) || !path.ends_with(kSocketSuffix)) {
        return std::nullopt;
    }
    const std::string code(path.substr(kRoomsPrefix.size(), path.size() - kRoomsPrefix.size() - kSocketSuffix.size()));
    if (code.empty() || code.find('/') != std::string::npos) return std::nullopt;
    const auto ticket = query_value(target.substr(question + 1), "ticket");
    if (!ticket) return std::nullopt;
    const auto uid = tickets.redeem(*ticket, code);
    if (!uid) return std::nullopt;
    try {
        const auto user = storage.find_user(*uid);
        if (!user || !storage.find_room(code)) return std::nullopt;
        return Admission{User{user->uid, user->name}, code};
    } catch (const StorageError&) {
        return std::nullopt;
    }
}

}  // namespace ruvo::rooms
