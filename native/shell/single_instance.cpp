#include "shell/single_instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <thread>

namespace ruvo::gtk {
namespace {

// More than any command line needs; a larger frame is dropped unread.
constexpr std::uint32_t kMaxData = 1 << 20;

socklen_t abstract_address(const std::string& name, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    name.copy(address.sun_path + 1, length);  // sun_path[0] == 0: the abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

int unix_socket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

// Waits for `events` on fd until the deadline; false on time-out or error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return (p.revents & events) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

// One second start being read on ui_thread, a piece at a time as it arrives.
struct Connection {
    int fd;
    std::string bytes;
    std::function<void(InstanceMessage)>* on_message;
};

gboolean on_connection_readable(int fd, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n <= 0) return G_SOURCE_REMOVE;  // closed before a whole frame
    connection->bytes.append(buffer, static_cast<std::size_t>(n));
    if (connection->bytes.size() < kInstanceFrameHeader) return G_SOURCE_CONTINUE;
    const auto header =
        decode_instance_frame_header(std::string_view(connection->bytes).substr(0, kInstanceFrameHeader));
    if (!header || header->data_length > kMaxData) return G_SOURCE_REMOVE;
    if (connection->bytes.size() < kInstanceFrameHeader + header->data_length) return G_SOURCE_CONTINUE;
    const auto message = decode_instance_data(
        header->kind, std::string_view(connection->bytes).substr(kInstanceFrameHeader, header->data_length));
    if (message) (*connection->on_message)(*message);
    // Handled (or ignored as an unknown kind): the second start may end now.
    const char kHandled = 1;
    (void)!write(fd, &kHandled, 1);
    return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(int fd, GIOCondition, gpointer data) {
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    if (!same_user(client)) {
        close(client);
        return G_SOURCE_CONTINUE;
    }
    auto* connection = new Connection{client, {}, static_cast<std::function<void(InstanceMessage)>*>(data)};
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, client, G_IO_IN, on_connection_readable, connection, [](gpointer c) {
        auto* conn = static_cast<Connection*>(c);
        close(conn->fd);
        delete conn;
    });
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::string instance_name_for_user(std::string_view endpoint_name) {
    return std::string(endpoint_name) + "." + std::to_string(getuid());
}

InstanceClaim claim_instance(const std::string& name) {
    const int fd = unix_socket();
    if (fd < 0) return {InstanceRole::first, nullptr};  // no socket, no rule: run on our own
    sockaddr_un address;
    const socklen_t length = abstract_address(name, address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        const bool taken = errno == EADDRINUSE;
        close(fd);
        return {taken ? InstanceRole::second : InstanceRole::first, nullptr};
    }
    if (listen(fd, 16) != 0) {
        close(fd);
        return {InstanceRole::first, nullptr};
    }
    return {InstanceRole::first, std::make_unique<InstanceListener>(fd)};
}

SecondStart forward_to_running_instance(const std::string& name, const InstanceMessage& message) {
    sockaddr_un address;
    const socklen_t length = abstract_address(name, address);
    // Each look is one non-blocking connect: a holder whose queue is full costs a look, not a hang.
    int fd = -1;
    for (int look = 0; look < kInstanceLooks && fd < 0; ++look) {
        if (look > 0) std::this_thread::sleep_for(kInstanceLookInterval);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return SecondStart::gave_up;
    // Anyone may bind an abstract name: hand nothing to a listener of another user.
    if (!same_user(fd)) {
        close(fd);
        return SecondStart::stranger;
    }

    const auto deadline = std::chrono::steady_clock::now() + kInstanceSendLimit;
    const std::string frame = encode_instance_frame(message);
    std::size_t sent = 0;
    while (sent < frame.size() && wait_for(fd, POLLOUT, deadline)) {
        const ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    char handled = 0;
    const bool ok = sent == frame.size() && wait_for(fd, POLLIN, deadline) && read(fd, &handled, 1) == 1;
    close(fd);
    return ok ? SecondStart::handed_over : SecondStart::gave_up;
}

InstanceListener::InstanceListener(int listening_fd) : fd_(listening_fd) {}

InstanceListener::~InstanceListener() {
    if (source_) g_source_remove(source_);
    close(fd_);
}

void InstanceListener::start(std::function<void(InstanceMessage)> on_message) {
    on_message_ = std::move(on_message);
    source_ = g_unix_fd_add(fd_, G_IO_IN, on_listener_readable, &on_message_);
}

}  // namespace ruvo::gtk
