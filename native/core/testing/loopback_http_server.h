#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruvo::testing {

// A real HTTP/1.1 server on 127.0.0.1 at a port the system picks, one thread per
// connection, each connection closed after one response. The handler gets the request
// line, headers and body as received and answers the raw response bytes; an empty answer
// means "never answer" (the connection stays open until the server stops).
class LoopbackHttpServer {
public:
    using Handler = std::function<std::string(const std::string& head, const std::string& body)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> heads() const;  // every request head received, in order

    static std::string response(int status, const std::string& body, const std::string& extra_headers = "");
    // A response whose body is cut off: the headers announce more than `sent`, then the
    // connection closes.
    static std::string cut_response(int status, const std::string& sent);

private:
    void accept_loop();
    void serve(int socket);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> heads_;
    std::vector<int> open_sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace ruvo::testing
