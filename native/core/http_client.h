#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace ruvo {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Replaces the client's whole-request time-out for this request only.
    std::optional<std::chrono::milliseconds> timeout;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// An HTTP client (libcurl) with a whole-request time-out, from the start of connecting until
// the whole body has been read. Everything else is libcurl's default plus: redirects followed
// up to 10, proxies from the environment's proxy variables, the system's root certificates,
// and a reply body of more than 32 MiB ends as a failure ("reply too large").
// One client serves any number of threads and concurrent requests.
class HttpClient {
public:
    static Result<HttpClient> create(std::chrono::milliseconds timeout);

    // A response of any status is a success, also one whose body was cut off after its status
    // and headers arrived: its body is then empty, so that a part never passes for the whole.
    // A failure means no reply arrived; its text names the URL and says what went wrong in
    // words the page recognises as a lost connection ("error sending request for url (...)"
    // followed by ": " and the cause: "operation timed out", "dns error: ...", "tcp connect
    // error: ...").
    Result<HttpResponse> send(const HttpRequest& request) const;

    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    explicit HttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    std::chrono::milliseconds timeout_;
};

}  // namespace ruvo
