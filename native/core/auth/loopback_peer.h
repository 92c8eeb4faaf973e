#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

namespace ruvo {

// The user that owns the other end of a TCP connection on this machine: the socket whose own
// address is `peer` and whose remote address is `local`, as the kernel's socket diagnostics
// report it. nullopt when there is no such socket, as when the other end has already closed.
std::optional<uid_t> loopback_peer_uid(const sockaddr_in& local, const sockaddr_in& peer);

}  // namespace ruvo
