#include "core/auth/loopback_peer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace ruvo {
namespace {

// Asks the kernel for the one socket with this exact address pair, instead of reading the whole
// TCP table: a table read per connection let another user's burst of connections slow the
// receiver to tens of connections a second and keep the browser waiting for minutes.
std::optional<uid_t> owner_by_diag(int family, const sockaddr_in& own, const sockaddr_in& remote) {
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0U;
    message.request.id.idiag_sport = own.sin_port;
    message.request.id.idiag_dport = remote.sin_port;
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (family == AF_INET) {
        message.request.id.idiag_src[0] = own.sin_addr.s_addr;
        message.request.id.idiag_dst[0] = remote.sin_addr.s_addr;
    } else {
        // A socket of both families lists its IPv4 addresses as IPv4-mapped IPv6 ones.
        message.request.id.idiag_src[2] = htonl(0xffff);
        message.request.id.idiag_src[3] = own.sin_addr.s_addr;
        message.request.id.idiag_dst[2] = htonl(0xffff);
        message.request.id.idiag_dst[3] = remote.sin_addr.s_addr;
    }

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    alignas(nlmsghdr) char reply[1024];
    if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        const ssize_t length = ::recv(diag, reply, sizeof reply, 0);
        const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
        if (length > 0 && NLMSG_OK(answer, static_cast<unsigned>(length)) &&
            answer->nlmsg_type == SOCK_DIAG_BY_FAMILY && answer->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
            owner = found->idiag_uid;
        }
    }
    ::close(diag);
    return owner;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(const sockaddr_in& local, const sockaddr_in& peer) {
    if (auto uid = owner_by_diag(AF_INET, peer, local)) return uid;
    return owner_by_diag(AF_INET6, peer, local);
}

}  // namespace ruvo
