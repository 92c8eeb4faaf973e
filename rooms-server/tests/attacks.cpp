/*
 * Builds the loopback clients that the hostile-load tests drive against the rooms server: a raw
 * socket wrapper, request-text builders, and helpers that open connections in abusive or heavy
 * patterns. RawConnection is shared by all of them: send writes every byte or marks the connection
 * closed, and receive_for and reply read under a deadline, carrying any bytes past one reply in
 * pending_ into the next read. Helpers that return vectors of connections hand ownership to the
 * caller, so those sockets stay open until the vector is destroyed. OrdinaryUser runs its own
 * thread from construction until stop, which joins it and hands back the recorded latencies.
 */
#include "attacks.h"

#include "room/art_url.h"
#include "room/protocol.h"
#include "social/title_addresses.h"
#include "test_images.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ruvo::rooms::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Clamped at zero because poll treats a negative timeout as wait forever; a passed deadline must
// mean return at once.
int remaining_ms(Clock::time_point deadline) {
    return static_cast<int>(
        std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// A client's WebSocket text frame: masked, as the protocol wants of clients (with a zero key).
std::string ws_text_frame(std::string_view text) {
    // 0x81 sets FIN and the text opcode, so each payload goes out as one unfragmented text
    // message.
    std::string frame("\x81", 1);
    // The length uses the smallest of the three forms: 7 bits inline, a 16-bit extension, or a
    // 64-bit big-endian extension, each with the mask bit set. For 200 bytes the header after 0x81
    // is 0xFE, 0x00, 0xC8.
    if (text.size() < 126) {
        frame += static_cast<char>(0x80 | text.size());
    } else if (text.size() < 65536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(text.size() >> 8);
        frame += static_cast<char>(text.size() & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((text.size() >> shift) & 0xff);
    }
    // The four mask-key bytes must sit between the length and the payload.
    frame.append(4, '\0');
    frame += text;
    return frame;
}

std::string frame_json(const std::string& type, const nlohmann::json& d) {
    // The server's message envelope: version 1, the type in "t" and the payload in "d".
    return nlohmann::json{{"v", 1}, {"t", type}, {"d", d}}.dump();
}

}  // namespace

// On socket or connect failure fd_ stays -1, connected() reports false, and every later send or
// read returns at once.
RawConnection::RawConnection(unsigned short port, int receive_buffer) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    // Set before connect so the smaller buffer applies from the start of the connection.
    if (receive_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(std::string_view bytes) {
    if (fd_ < 0 || closed_) return false;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a reset peer into an error return instead of a SIGPIPE
        // that would kill the test process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            closed_ = true;
            return false;
        }
        // A partial write is possible on a blocking socket, so the loop resends the rest until the
        // view is empty.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawConnection::receive_for(std::chrono::milliseconds limit) {
    // Bytes left over from an earlier reply() come first, so nothing read ahead is lost.
    std::string received = std::move(pending_);
    pending_.clear();
    const auto deadline = Clock::now() + limit;
    char chunk[16384];
    while (fd_ >= 0 && !closed_) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout or poll error ends the read with whatever has arrived. With a zero limit this
        // returns only what is already buffered.
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // recv returning 0 means an orderly close and a negative value means a reset; either marks
        // the connection closed for good.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

std::optional<std::string> RawConnection::reply(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::string text = std::move(pending_);
    pending_.clear();
    char chunk[16384];
    for (;;) {
        // A reply is complete once the header end is found and the Content-Length body after it
        // has fully arrived.
        const auto end = text.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::size_t length = 0;
            std::string lower = text.substr(0, end);
            // Lowercased so the header name matches in any case; the leading CRLF keeps the status
            // line from matching.
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
                // 17 is the length of "\r\ncontent-length:"; stoul skips the spaces before the
                // digits.
                length = std::stoul(lower.substr(at + 17));
            }
            // With the header ending at 40 and a length of 5, the reply is the first 49 bytes and
            // anything beyond is kept in pending_ for the next call.
            if (text.size() >= end + 4 + length) {
                pending_ = text.substr(end + 4 + length);
                return text.substr(0, end + 4 + length);
            }
        }
        if (fd_ < 0 || closed_) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // After a close the loop runs once more so that a reply already held in text can still be
        // returned before giving up.
        if (n <= 0) {
            closed_ = true;
            continue;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string http_request(const std::string& method, const std::string& target, const std::string& credential,
                         const std::string& body, bool keep_alive) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // No header at all when the credential is empty, for requests made as an unauthenticated
    // client.
    if (!credential.empty()) text += "Authorization: Bearer " + credential + "\r\n";
    if (!keep_alive) text += "Connection: close\r\n";
    // Content-Length is always sent, even for an empty body, so the server never has to wait for
    // more.
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

unsigned status_of(std::string_view reply) {
    // "HTTP/1.1 " is 9 bytes, so the three status digits sit at offsets 9 to 11 and need at least
    // 12 bytes.
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
    return static_cast<unsigned>(std::stoi(std::string(reply.substr(9, 3))));
}

std::string new_room(unsigned short port, const std::string& credential) {
    RawConnection connection(port);
    connection.send(http_request("POST", "/v1/rooms", credential, R"({"visibility":"public"})", false));
    const auto reply = connection.reply(5s);
    // Throws with the reply text, or "no reply", so a failing test shows what the server said.
    if (!reply || status_of(*reply) != 201) throw std::runtime_error("create room: " + reply.value_or("no reply"));
    return nlohmann::json::parse(reply->substr(reply->find("\r\n\r\n") + 4)).at("code");
}

OrdinaryUser::OrdinaryUser(unsigned short port, std::string code, bool keep_alive, std::chrono::milliseconds interval)
    : thread_([this, port, code = std::move(code), keep_alive, interval] { run(port, code, keep_alive, interval); }) {}

OrdinaryUser::~OrdinaryUser() {
    // Joining here keeps the thread from outliving the members it writes.
    stop();
}

void OrdinaryUser::run(unsigned short port, std::string code, bool keep_alive, std::chrono::milliseconds interval) {
    // Many ordinary users take turns, each well within the tickets one user may ask for.
    const auto request_of = [&](std::size_t n) {
        // Spreads requests over 100 development users, plain-0 to plain-99, so that no single
        // user's ticket allowance is reached.
        return http_request("POST", "/v1/rooms/" + code + "/ticket", "dev:plain-" + std::to_string(n % 100) + ":Plain",
                            "{}", keep_alive);
    };
    std::size_t sent = 0;
    std::unique_ptr<RawConnection> kept;
    if (keep_alive) kept = std::make_unique<RawConnection>(port);
    while (!stop_) {
        const auto start = Clock::now();
        std::unique_ptr<RawConnection> fresh;
        // In keep-alive mode the one kept connection is reused; otherwise a fresh one is opened
        // and closed on each turn.
        RawConnection& connection = keep_alive ? *kept : *(fresh = std::make_unique<RawConnection>(port));
        std::optional<std::string> reply;
        if (connection.send(request_of(sent++))) reply = connection.reply(5s);
        if (reply && status_of(*reply) == 200) {
            latencies_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } else {
            ++failures_;
            // A failed kept connection may be closed or hold half a reply, so it is replaced
            // before the next request.
            if (keep_alive) kept = std::make_unique<RawConnection>(port);
        }
        // Keeps a fixed cadence from each request's start; a request slower than the interval is
        // followed by the next one at once.
        std::this_thread::sleep_until(start + interval);
    }
}

std::vector<double> OrdinaryUser::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // latencies_ is read only after the join, so the copy cannot race with the worker.
    return latencies_;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p / 100 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

FloodOutcome endless_chunk_extension(unsigned short port, const std::string& credential, std::size_t max_bytes,
                                     std::chrono::milliseconds max_time) {
    FloodOutcome outcome;
    RawConnection connection(port);
    std::string head = "POST /v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!credential.empty()) head += "Authorization: Bearer " + credential + "\r\n";
    // Chunk size 1 followed by an extension whose value the pieces below keep extending, so the
    // chunk line never ends.
    head += "Transfer-Encoding: chunked\r\n\r\n1;ext=";
    if (!connection.send(head)) return outcome;
    const std::string piece(64 * 1024, 'x');
    const auto deadline = Clock::now() + max_time;
    while (outcome.bytes_sent < max_bytes && Clock::now() < deadline) {
        if (!connection.send(piece)) break;
        outcome.bytes_sent += piece.size();
        // A zero wait checks, without slowing the flood, whether the server has already answered
        // or hung up.
        outcome.reply = connection.receive_for(0ms);
        if (!outcome.reply.empty() || connection.closed_by_server()) break;
    }
    // Gives the server one second to answer when it neither replied nor closed during the flood.
    if (outcome.reply.empty()) outcome.reply = connection.receive_for(1s);
    // bytes_sent counts only the 64 KiB pieces, not the head.
    return outcome;
}

std::vector<std::unique_ptr<RawConnection>> declared_uploads(unsigned short port, const std::string& credential,
                                                             int count) {
    std::vector<std::unique_ptr<RawConnection>> held;
    std::string head = "POST /v1/me/image?kind=avatar HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!credential.empty()) head += "Authorization: Bearer " + credential + "\r\n";
    // The first byte of the body: a server that sets aside what is declared does so now.
    head += "Content-Length: 20000000\r\n\r\nG";
    for (int i = 0; i < count; ++i) {
        auto connection = std::make_unique<RawConnection>(port);
        // A refused send is not checked; the connection is held either way so the count stays as
        // asked.
        connection->send(head);
        held.push_back(std::move(connection));
    }
    // Time for the server to read them all.
    std::this_thread::sleep_for(300ms);
    // Returning the connections keeps them open until the caller drops the vector.
    return held;
}

std::vector<std::unique_ptr<RawConnection>> idle_connections(unsigned short port, int count) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < count; ++i) held.push_back(std::make_unique<RawConnection>(port));
    return held;
}

void silent_members(unsigned short port, const std::string& credential, const std::string& code, int count,
                    std::size_t id_bytes, int togglers, std::chrono::milliseconds duration) {
    std::vector<std::unique_ptr<RawConnection>> sockets;
    for (int i = 0; i < count; ++i) {
        RawConnection http(port);
        http.send(http_request("POST", "/v1/rooms/" + code + "/ticket", credential, "{}", false));
        const auto reply = http.reply(5s);
        // A missing or non-200 answer stops the loop, so fewer than count members may be created.
        if (!reply || status_of(*reply) != 200) break;  // refused: the limit did its work
        const auto body = nlohmann::json::parse(reply->substr(reply->find("\r\n\r\n") + 4));
        // The 4096-byte receive buffer fills quickly because this socket is never read after the
        // upgrade reply.
        auto socket = std::make_unique<RawConnection>(port, 4096);
        socket->send("GET " + body.at("ws").get<std::string>() + "?ticket=" + body.at("ticket").get<std::string>() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                     "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        // Only a 101 Switching Protocols answer means the socket became a WebSocket.
        if (status_of(socket->reply(2s).value_or("")) != 101) continue;  // refused
        std::string id = std::to_string(i) + "-";
        // Pads the index prefix with 'i' up to id_bytes: index 3 with id_bytes 8 gives "3-iiiiii".
        // A prefix longer than id_bytes is kept whole.
        id.resize(std::max(id_bytes, id.size()), 'i');
        socket->send(ws_text_frame(frame_json("hello", {{"protocol", 1}, {"clientId", id}})));
        sockets.push_back(std::move(socket));
    }
    // Within the rate limit: each toggler sends 10 frames a second.
    const auto deadline = Clock::now() + duration;
    // The first round reports "stalled" and each later round flips the state, one frame per
    // toggler every 100 ms.
    for (bool stalled = true; Clock::now() < deadline; stalled = !stalled) {
        // togglers is capped by the number of members actually joined.
        for (int i = 0; i < togglers && i < static_cast<int>(sockets.size()); ++i) {
            sockets[static_cast<std::size_t>(i)]->send(ws_text_frame(
                frame_json("report.buffer", {{"state", stalled ? "stalled" : "ready"}, {"mediaTime", 1}})));
        }
        std::this_thread::sleep_for(100ms);
    }
}

std::string uploaded_image(unsigned short port, const std::string& credential) {
    RawConnection connection(port);
    // A 1600 by 800 noise image, given 30 s because the server must process it before answering.
    connection.send(http_request("POST", "/v1/me/image?kind=banner", credential, noise_png(1600, 800), false));
    const auto reply = connection.reply(30s);
    if (!reply || status_of(*reply) != 200) throw std::runtime_error("upload: " + reply.value_or("no reply"));
    const std::string url = nlohmann::json::parse(reply->substr(reply->find("\r\n\r\n") + 4)).at("url");
    // Keeps only the path from "/v1/img/" on, so the caller can request it over loopback.
    return url.substr(url.find("/v1/img/"));
}

std::size_t filled_film_page(unsigned short port, const std::string& credential) {
    // Titles with the longest key and addresses there are, in the watchlist and in lists, until
    // the server takes no more.
    const auto title = [](int n) {
        const std::string fill(2048, 'k');
        const std::string art = "https://" + std::string(room::kArtHost) + "/";
        const std::string link = "https://play." + std::string(social::service_domains().front()) + "/video/watch/";
        // Each key starts with its number so keys stay distinct, then is padded with 'k' to 2048
        // bytes; the art and link are likewise padded to their limits.
        return nlohmann::json{{"key", (std::to_string(n) + fill).substr(0, 2048)},
                              {"title", std::string(200, 't')},
                              {"art", (art + fill).substr(0, room::kMaxArtBytes)},
                              {"link", (link + fill).substr(0, 2048)}};
    };
    RawConnection connection(port);
    const auto fill = [&](const std::string& path, auto&& body_of, const char* full) {
        for (int n = 0;; ++n) {
            // The default keep-alive lets every request reuse the one connection.
            connection.send(http_request("POST", path, credential, body_of(n).dump()));
            const auto reply = connection.reply(30s);
            // Only a 429 naming the expected limit ends filling; any other non-200 answer throws.
            if (reply && status_of(*reply) == 429 && reply->find(full) != std::string::npos) return;
            if (!reply || status_of(*reply) != 200) throw std::runtime_error(path + ": " + reply.value_or("no reply"));
        }
    };
    fill(
        "/v1/watchlist",
        [&](int n) {
            return nlohmann::json{{"item", title(n)}, {"on", true}};
        },
        "too-many-titles");
    fill(
        "/v1/lists",
        [&](int list) {
            nlohmann::json items = nlohmann::json::array();
            // Nine titles per list with numbers list * 10 + i, so list 2 holds titles 20 to 28 and
            // no two lists repeat a key.
            for (int i = 0; i < 9; ++i) items.push_back(title(list * 10 + i));
            return nlohmann::json{{"list", {{"title", "L" + std::to_string(list)}, {"items", items}}}};
        },
        "too-many-lists");
    connection.send(http_request("GET", "/v1/film", credential, ""));
    const auto reply = connection.reply(30s);
    if (!reply || status_of(*reply) != 200) throw std::runtime_error("film page: " + reply.value_or("no reply"));
    // The body size: the reply's length minus the header and its terminating CRLF CRLF.
    return reply->size() - reply->find("\r\n\r\n") - 4;
}

std::vector<std::unique_ptr<RawConnection>> slow_readers(unsigned short port, const std::string& path,
                                                         const std::string& credential, int count) {
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < count; ++i) {
        auto connection = std::make_unique<RawConnection>(port, 4096);
        connection->send(http_request("GET", path, credential, ""));
        held.push_back(std::move(connection));
    }
    // Time for the server to answer them all, as far as they read.
    std::this_thread::sleep_for(1s);
    return held;
}

int fast_readers(unsigned short port, const std::string& path, const std::string& credential, int count,
                 std::chrono::milliseconds duration) {
    // Atomic because all reader threads increment it at once.
    std::atomic<int> answered{0};
    std::vector<std::thread> readers;
    const auto deadline = Clock::now() + duration;
    for (int i = 0; i < count; ++i) {
        // Captures by reference are valid because every thread is joined before this function
        // returns.
        readers.emplace_back([&] {
            RawConnection connection(port);
            // The deadline is checked only between requests, so a reader can run up to 30 s past
            // it while waiting for one reply.
            while (Clock::now() < deadline) {
                if (!connection.send(http_request("GET", path, credential, ""))) return;
                const auto reply = connection.reply(30s);
                // A reply that does not arrive ends this reader for good.
                if (!reply) return;
                if (status_of(*reply) == 200) ++answered;
            }
        });
    }
    for (auto& reader : readers) reader.join();
    return answered;
}

}  // namespace ruvo::rooms::test
