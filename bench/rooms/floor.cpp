// The floor of the rooms benchmark: the least a server can do for the same traffic. One thread,
// one epoll, rooms by path ("/rooms/<n>") as the Node baseline takes them; a "hello" gets a
// "welcome", and a seek intent becomes one "state" frame per member, written with one send()
// each, with that member's own seq. Nothing else: no JSON parser, no allocation per frame, no
// queue unless a socket is full. What it costs per delivered state is what one system call per
// member frame costs on this machine, whatever a server does around it.
//
//   rooms-floor [port]     prints "listening on 127.0.0.1:PORT"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Room;

struct Connection {
    explicit Connection(int fd) : fd(fd) {}
    int fd;
    bool upgraded = false;
    Room* room = nullptr;
    bool member = false;
    std::uint64_t seq = 0;
    std::string in;
    std::string out;  // what a full socket did not take yet
};

struct Room {
    std::vector<Connection*> members;
    std::uint64_t version = 0;
};

int epoll_fd;
std::unordered_map<std::string, Room> rooms;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void watch(Connection* c, bool writable) {
    epoll_event e{};
    e.events = EPOLLIN | (writable ? EPOLLOUT : 0u);
    e.data.ptr = c;
    epoll_ctl(epoll_fd, EPOLL_CTL_MOD, c->fd, &e);
}

// One send() per call; the rest waits for the socket to drain, in order.
void send_bytes(Connection* c, const char* data, std::size_t size) {
    if (c->out.empty()) {
        ssize_t n = ::send(c->fd, data, size, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(size)) return;
        if (n < 0) n = 0;
        data += n;
        size -= static_cast<std::size_t>(n);
        watch(c, true);
    }
    c->out.append(data, size);
}

// An unmasked text frame around `payload`, into `frame`.
std::size_t text_frame(char* frame, std::string_view payload) {
    std::size_t head = 2;
    frame[0] = static_cast<char>(0x81);
    if (payload.size() < 126) {
        frame[1] = static_cast<char>(payload.size());
    } else {
        frame[1] = 126;
        frame[2] = static_cast<char>(payload.size() >> 8);
        frame[3] = static_cast<char>(payload.size() & 0xff);
        head = 4;
    }
    std::memcpy(frame + head, payload.data(), payload.size());
    return head + payload.size();
}

void send_text(Connection* c, std::string_view payload) {
    std::vector<char> frame(payload.size() + 4);
    send_bytes(c, frame.data(), text_frame(frame.data(), payload));
}

std::string accept_key(std::string_view key) {
    std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

std::string_view header(std::string_view request, std::string_view name) {
    for (std::size_t at = request.find("\r\n"); at != std::string_view::npos; at = request.find("\r\n", at + 2)) {
        std::string_view line = request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
        if (line.size() > name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0 &&
            line[name.size()] == ':') {
            line.remove_prefix(name.size() + 1);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            return line;
        }
    }
    return {};
}

// Answers the upgrade request once it is all in.
void upgrade(Connection* c) {
    auto end = c->in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    std::string_view request(c->in.data(), end + 2);
    auto path_at = request.find(' ') + 1;
    std::string path(request.substr(path_at, request.find_first_of(" ?", path_at) - path_at));
    std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
        accept_key(header(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
    c->in.erase(0, end + 4);
    c->upgraded = true;
    c->room = &rooms[path];
    send_bytes(c, reply.data(), reply.size());
}

double number_after(std::string_view text, std::string_view key) {
    auto at = text.find(key);
    if (at == std::string_view::npos) return 0;
    return std::strtod(std::string(text.substr(at + key.size(), 32)).c_str(), nullptr);
}

void on_text(Connection* c, std::string_view text) {
    Room& room = *c->room;
    if (text.find(R"("t":"hello")") != std::string_view::npos) {
        if (!c->member) room.members.push_back(c);
        c->member = true;
        send_text(c, R"({"v":1,"t":"welcome","d":{"seq":)" + std::to_string(++c->seq) + "}}");
        return;
    }
    if (!c->member || text.find(R"("t":"intent.seek")") == std::string_view::npos) return;
    // The body is written once; each member's frame differs only in its seq.
    char body[256];
    std::snprintf(body, sizeof body,
                  R"(,"cause":{"by":"floor","kind":"intent.seek"},"playback":{"paused":true,"rate":1,)"
                  R"("anchorMediaTime":%.17g,"anchorServerTime":%.17g,"waitingFor":[],"version":%llu,)"
                  R"("content":null}}})",
                  number_after(text, R"("toMediaTime":)"), now_ms(), static_cast<unsigned long long>(++room.version));
    for (Connection* m : room.members) {
        char payload[320];
        int n = std::snprintf(payload, sizeof payload, R"({"v":1,"t":"state","d":{"seq":%llu%s)",
                              static_cast<unsigned long long>(++m->seq), body);
        char frame[330];
        send_bytes(m, frame, text_frame(frame, std::string_view(payload, static_cast<std::size_t>(n))));
    }
}

// Client frames are masked; control frames other than close are ignored, as are fragments.
bool read_frames(Connection* c) {
    for (;;) {
        auto& in = c->in;
        if (in.size() < 2) return true;
        auto b = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
        int opcode = b(0) & 0x0f;
        std::uint64_t length = b(1) & 0x7f;
        std::size_t at = 2;
        if (length == 126) {
            if (in.size() < 4) return true;
            length = (std::uint64_t{b(2)} << 8) | b(3);
            at = 4;
        } else if (length == 127) {
            return false;  // nobody sends this much here
        }
        if (in.size() < at + 4 + length) return true;
        char* mask = in.data() + at;
        char* payload = mask + 4;
        for (std::uint64_t i = 0; i < length; ++i) payload[i] ^= mask[i % 4];
        if (opcode == 8) return false;
        if (opcode == 1) on_text(c, std::string_view(payload, length));
        in.erase(0, at + 4 + length);
    }
}

void drop(Connection* c) {
    if (c->room) std::erase(c->room->members, c);
    ::close(c->fd);
    delete c;
}

}  // namespace

int main(int argc, char** argv) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(argc > 1 ? std::atoi(argv[1]) : 0));
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4096) != 0) {
        std::perror("rooms-floor: listen");
        return 1;
    }
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("listening on 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    epoll_fd = epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listener, &e);
    std::vector<epoll_event> events(256);
    char chunk[16384];
    for (;;) {
        int n = epoll_wait(epoll_fd, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < n; ++i) {
            auto* c = static_cast<Connection*>(events[i].data.ptr);
            if (!c) {
                for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    auto* added = new Connection(fd);
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.ptr = added;
                    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ce);
                }
                continue;
            }
            if (events[i].events & EPOLLOUT) {
                ssize_t sent = ::send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
                if (sent > 0) c->out.erase(0, static_cast<std::size_t>(sent));
                if (c->out.empty()) watch(c, false);
            }
            if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
            ssize_t got = ::read(c->fd, chunk, sizeof chunk);
            if (got <= 0) {
                drop(c);
                continue;
            }
            c->in.append(chunk, static_cast<std::size_t>(got));
            if (!c->upgraded) upgrade(c);
            if (c->upgraded && !read_frames(c)) drop(c);
        }
    }
}
