#include "core/auth/loopback_peer.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace ruvo {
namespace {

// An address as the kernel's tables write it: the four bytes as one 32-bit word in the
// machine's order, then the port, both in upper-case hexadecimal.
std::string table_address(const sockaddr_in& address, bool mapped) {
    char text[48];
    if (mapped) {
        std::snprintf(text, sizeof text, "0000000000000000%08X%08X:%04X", static_cast<unsigned>(htonl(0xffff)),
                      static_cast<unsigned>(address.sin_addr.s_addr), static_cast<unsigned>(ntohs(address.sin_port)));
    } else {
        std::snprintf(text, sizeof text, "%08X:%04X", static_cast<unsigned>(address.sin_addr.s_addr),
                      static_cast<unsigned>(ntohs(address.sin_port)));
    }
    return text;
}

// Each line: number, own address, remote address, state, queues, timer, retransmits, uid, ...
std::optional<uid_t> owner_in(const char* table, const std::string& own, const std::string& remote) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, listed_own, listed_remote, state, queues, timer, retransmits;
        uid_t uid;
        if (!(fields >> number >> listed_own >> listed_remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (listed_own == own && listed_remote == remote) return uid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(const sockaddr_in& local, const sockaddr_in& peer) {
    if (auto uid = owner_in("/proc/net/tcp", table_address(peer, false), table_address(local, false))) return uid;
    return owner_in("/proc/net/tcp6", table_address(peer, true), table_address(local, true));
}

}  // namespace ruvo
