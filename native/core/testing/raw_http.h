#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace ruvo::testing {

// A socket connected to 127.0.0.1:port, or -1.
inline int connect_loopback(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Sends raw request bytes to 127.0.0.1:port and returns everything read until the server
// closes or `limit` passes; "" when nothing could be sent.
inline std::string raw_http(int port, const std::string& request,
                            std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const int s = connect_loopback(port);
    if (s < 0) return "";
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd wait{s, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(s);
    return received;
}

// A request with the given method, target, extra header lines and body; the connection closes after it.
inline std::string http_request(const std::string& method, const std::string& target, const std::string& headers,
                                const std::string& body = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The status code of a raw response, 0 when there is none.
inline int status_of(const std::string& response) {
    if (response.size() < 12 || response.compare(0, 9, "HTTP/1.1 ") != 0) return 0;
    return std::stoi(response.substr(9, 3));
}

// Sends `head`, then `filler` again and again until the receiver stops taking it or `cap` bytes
// are out; answers how many bytes of filler went.
inline std::size_t flood_after(int port, const std::string& head, std::size_t cap) {
    const int s = connect_loopback(port);
    if (s < 0) return 0;
    // A receiver that neither reads nor closes must not hold the test forever.
    const timeval wait{5, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    ::send(s, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string filler(64 * 1024, 'a');
    std::size_t sent = 0;
    while (sent < cap) {
        const ssize_t n = ::send(s, filler.data(), filler.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(s);
    return sent;
}

// Resident memory of this process at its highest so far, in KiB.
inline std::size_t peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
    }
    return 0;
}

}  // namespace ruvo::testing
