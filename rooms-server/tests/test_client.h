#pragma once
// A blocking HTTP client for the tests, kept in one translation unit so that Beast's client
// code is compiled once.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ruvo::rooms::test {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Reply {
    unsigned status = 0;  // 0 when the connection ended without a reply
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case
    bool saw_continue = false;                   // an interim "100 Continue" came first
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

Reply request(unsigned short port, const std::string& method, const std::string& target, const Headers& headers = {},
              const std::string& body = "");

// The same request over an already open connection, for keep-alive tests.
class Connection {
public:
    explicit Connection(unsigned short port);
    ~Connection();
    Reply request(const std::string& method, const std::string& target, const Headers& headers = {},
                  const std::string& body = "");
    // Sends raw bytes and reads until the server closes; answers what arrived.
    std::string raw(const std::string& bytes);

private:
    struct State;
    State* state_;
};

// Sends a WebSocket upgrade request for `target` and answers everything the server sent
// until it closed the connection.
std::string upgrade(unsigned short port, const std::string& target);

// "Authorization" header for a credential.
inline Headers bearer(const std::string& credential) {
    return {{"Authorization", "Bearer " + credential}};
}

}  // namespace ruvo::rooms::test
