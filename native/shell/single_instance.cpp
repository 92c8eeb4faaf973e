#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace ruvo::gtk {
namespace {

// More than any command line needs; a larger frame is dropped unread.
constexpr std::uint32_t kMaxData = 1 << 20;

// The folder opened, when it is a folder of this user's that nobody else may enter or list.
int open_private_folder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The socket's address reached through the opened folder: the folder that was checked is the
// one used, whatever is renamed meanwhile, and a long home path still fits in an address.
socklen_t socket_address(int folder_fd, const std::string& name, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + name;
    if (path.size() >= sizeof address.sun_path) return 0;
    path.copy(address.sun_path, path.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

void close_all(std::initializer_list<int> fds) {
    for (const int fd : fds)
        if (fd >= 0) close(fd);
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

std::optional<std::string> instance_folder(const EnvLookup& env) {
    const auto absolute = [&](std::string_view variable) {
        auto value = env(variable);
        return value && value->starts_with('/') ? value : std::nullopt;
    };
    if (const auto runtime = absolute("XDG_RUNTIME_DIR")) {
        if (const int fd = open_private_folder(*runtime); fd >= 0) {
            close(fd);
            return runtime;
        }
    }
    std::string cache;
    if (const auto cache_home = absolute("XDG_CACHE_HOME")) {
        cache = *cache_home;
    } else if (const auto home = absolute("HOME")) {
        cache = *home + "/.cache";
    } else {
        return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::create_directories(cache, ignored);
    const std::string folder = cache + "/" + instance_endpoint_name();
    (void)mkdir(folder.c_str(), 0700);
    // A folder of ours that others may enter is closed; one of another user's is never used.
    if (const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) != 0) (void)fchmod(fd, 0700);
        close(fd);
    }
    const int fd = open_private_folder(folder);
    if (fd < 0) return std::nullopt;
    close(fd);
    return folder;
}

InstanceClaim claim_instance(const std::string& folder, const std::string& name) {
    // Whatever fails here leaves this start without the rule: it runs on its own.
    const int folder_fd = open_private_folder(folder);
    if (folder_fd < 0) return {InstanceRole::first, nullptr};
    const int lock_fd = openat(folder_fd, (name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0 || flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = lock_fd >= 0 && errno == EWOULDBLOCK;
        close_all({lock_fd, folder_fd});
        return {held ? InstanceRole::second : InstanceRole::first, nullptr};
    }
    // The lock was free, so a socket found here was left by an instance that has ended.
    (void)unlinkat(folder_fd, name.c_str(), 0);
    sockaddr_un address;
    const socklen_t length = socket_address(folder_fd, name, address);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (length == 0 || fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        close_all({fd, lock_fd, folder_fd});
        return {InstanceRole::first, nullptr};
    }
    return {InstanceRole::first, std::make_unique<InstanceListener>(folder_fd, lock_fd, fd, name)};
}

SecondStart forward_to_running_instance(const std::string& folder, const std::string& name,
                                        const InstanceMessage& message) {
    const int folder_fd = open_private_folder(folder);
    if (folder_fd < 0) return SecondStart::stranger;
    sockaddr_un address;
    const socklen_t length = socket_address(folder_fd, name, address);
    // Each look is one non-blocking connect: a holder whose queue is full costs a look, not a
    // hang; a socket not there yet (the first instance is still starting) costs one too.
    int fd = -1;
    for (int look = 0; length != 0 && look < kInstanceLooks && fd < 0; ++look) {
        if (look > 0) std::this_thread::sleep_for(kInstanceLookInterval);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
            close(fd);
            fd = -1;
        }
    }
    close(folder_fd);
    if (fd < 0) return SecondStart::gave_up;
    // Hand nothing to a listener of another user, however it got there.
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

InstanceListener::InstanceListener(int folder_fd, int lock_fd, int listening_fd, std::string name)
    : folder_fd_(folder_fd), lock_fd_(lock_fd), fd_(listening_fd), name_(std::move(name)) {}

InstanceListener::~InstanceListener() {
    if (source_) g_source_remove(source_);
    close(fd_);
    // Removed while the lock is still held, so that it is never a newer instance's socket.
    (void)unlinkat(folder_fd_, name_.c_str(), 0);
    close_all({lock_fd_, folder_fd_});
}

void InstanceListener::start(std::function<void(InstanceMessage)> on_message) {
    on_message_ = std::move(on_message);
    source_ = g_unix_fd_add(fd_, G_IO_IN, on_listener_readable, &on_message_);
}

}  // namespace ruvo::gtk
