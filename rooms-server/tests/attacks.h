#pragma once
// Hostile and heavy clients of the rooms server, over loopback, each bounded in count and time,
// and an ordinary user who keeps asking for tickets meanwhile and times each answer. The
// hostile-load tests run them briefly; bench/rooms-abuse runs them longer and prints figures.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ruvo::rooms::test {

// A blocking loopback TCP connection whose reads never wait past their time.
class RawConnection {
public:
    // `receive_buffer` > 0 shrinks the socket's receive buffer, for a client that reads little.
    explicit RawConnection(unsigned short port, int receive_buffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes);
    // What arrives within `limit`, stopping early when the server closes.
    std::string receive_for(std::chrono::milliseconds limit);
    // Reads one HTTP reply (header and a Content-Length body); none when it does not come in time.
    std::optional<std::string> reply(std::chrono::milliseconds limit);
    bool closed_by_server() const { return closed_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string pending_;
};

// An HTTP request as text, with a development credential.
std::string http_request(const std::string& method, const std::string& target, const std::string& credential,
                         const std::string& body, bool keep_alive = true);

// The status of an HTTP reply text; 0 when it is none.
unsigned status_of(std::string_view reply);

// A new room of the development user `credential`; its code.
std::string new_room(unsigned short port, const std::string& credential);

// Ordinary users who ask for a ticket to `code`, one every `interval`, timing each answer. On a fresh connection each
// time, or on one kept open (which still works when the server cannot accept).
class OrdinaryUser {
public:
    OrdinaryUser(unsigned short port, std::string code, bool keep_alive = false,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(20));
    ~OrdinaryUser();
    // Stops; the latency of each request in ms. A request that got no 200 within 5 s is
    // counted in `failures` instead.
    std::vector<double> stop();
    int failures() const { return failures_; }

private:
    void run(unsigned short port, std::string code, bool keep_alive, std::chrono::milliseconds interval);

    std::atomic<bool> stop_{false};
    std::vector<double> latencies_;
    int failures_ = 0;
    std::thread thread_;
};

// The p-th percentile (0..100) of the values; 0 for none.
double percentile(std::vector<double> values, double p);

// A chunked request whose first chunk extension never ends, sent until the server stops
// reading, `max_bytes` are out or `max_time` passed. Answers the bytes sent and what the
// server replied.
struct FloodOutcome {
    std::size_t bytes_sent = 0;
    std::string reply;
};
FloodOutcome endless_chunk_extension(unsigned short port, const std::string& credential, std::size_t max_bytes,
                                     std::chrono::milliseconds max_time);

// `count` connections that each declare a 20 MB image upload and send only its first byte,
// held open.
std::vector<std::unique_ptr<RawConnection>> declared_uploads(unsigned short port, const std::string& credential,
                                                             int count);

// `count` connections that only connect, held open.
std::vector<std::unique_ptr<RawConnection>> idle_connections(unsigned short port, int count);

// Sockets of one user in one room that never read what the room sends. Each greets with a
// clientId of `id_bytes` bytes; `togglers` of them report a stall and its end in turn, within
// the frame rate limit, until `duration` has passed.
void silent_members(unsigned short port, const std::string& credential, const std::string& code, int count,
                    std::size_t id_bytes, int togglers, std::chrono::milliseconds duration);

// Uploads a banner of random pixels as `credential`, whose copy is as large as the server's
// copies get; the path it is served at.
std::string uploaded_image(unsigned short port, const std::string& credential);

// Fills the film page of `credential` with as many long titles as the watchlist and the lists
// take, the largest page one user can make; the page's size in bytes.
std::size_t filled_film_page(unsigned short port, const std::string& credential);

// `count` connections that ask for `path` (with `credential`, when not empty) and read almost
// none of the reply (a small receive buffer, nothing taken from it), held open.
std::vector<std::unique_ptr<RawConnection>> slow_readers(unsigned short port, const std::string& path,
                                                         const std::string& credential, int count);

// `count` connections that ask for `path` (with `credential`, when not empty) again and again,
// each reading every reply whole before asking again, until `duration` has passed; the number of
// replies with status 200.
int fast_readers(unsigned short port, const std::string& path, const std::string& credential, int count,
                 std::chrono::milliseconds duration);

}  // namespace ruvo::rooms::test
