/*
 * Runs a small HTTP/1.1 test server on loopback. The constructor binds port 0 so the system picks
 * a free port, reads it back with getsockname, and starts the accept thread. Each accepted
 * connection gets its own thread, which reads one request, records its head, asks the handler for
 * raw response bytes and sends them. The destructor wakes and joins the acceptor, then shuts down
 * every open connection so that blocked connection threads return before they are joined.
 */
#include "core/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ruvo::testing {

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("loopback server: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // stopping_ is set before the shutdown, so a connection accepted in the meantime is closed by
    // accept_loop instead of getting a thread.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int socket : open_sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& thread : threads_) thread.join();
    // Sockets are closed only after every thread has joined, so no serve call can touch a
    // descriptor number the system has already reused.
    for (int socket : open_sockets_) ::close(socket);
    ::close(listener_);
}

std::vector<std::string> LoopbackHttpServer::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

std::string LoopbackHttpServer::response(int status, const std::string& body, const std::string& extra_headers) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

std::string LoopbackHttpServer::cut_response(int status, const std::string& sent) {
    // The length claims 100 more bytes than are sent. For example, sent "abc" announces
    // Content-Length 103, so the client sees the connection close after three body bytes.
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(sent.size() + 100) +
           "\r\nConnection: close\r\n\r\n" + sent;
}

void LoopbackHttpServer::accept_loop() {
    for (;;) {
        const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) return;
        if (stopping_) {
            ::close(socket);
            return;
        }
        std::lock_guard lock(mutex_);
        open_sockets_.push_back(socket);
        threads_.emplace_back([this, socket] { serve(socket); });
    }
}

void LoopbackHttpServer::serve(int socket) {
    std::string received;
    char buffer[4096];
    std::size_t head_end;
    while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = received.substr(0, head_end);
    std::size_t body_length = 0;
    if (const auto at = head.find("Content-Length: "); at != std::string::npos) {
        // Only the exact spelling "Content-Length: " is recognised. Without it, the body is
        // whatever bytes arrived together with the head.
        body_length = std::stoul(head.substr(at + 16));
    }
    std::string body = received.substr(head_end + 4);
    while (body.size() < body_length) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    const std::string answer = handler_(head, body);
    if (answer.empty()) {
        pollfd wait{socket, POLLIN, 0};
        // An empty answer holds the connection open. poll wakes every 50 ms to recheck stopping_,
        // and the loop ends on hang-up, error, or a read of zero.
        while (!stopping_ && ::poll(&wait, 1, 50) >= 0 && !(wait.revents & (POLLHUP | POLLERR))) {
            if (wait.revents & POLLIN && ::recv(socket, buffer, sizeof buffer, 0) <= 0) break;
        }
        return;
    }
    for (std::size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::send(socket, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(socket, SHUT_WR);
}

}  // namespace ruvo::testing
