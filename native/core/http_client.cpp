#include "core/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace ruvo {
namespace {

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Far more than any reply of the servers the program talks to; a server that sends more is
// refused before its reply fills the memory.
constexpr std::size_t kMaxBody = std::size_t{32} << 20;

struct Received {
    std::string& body;
    bool too_large = false;
    // Whether the head of the last response so far has arrived whole (its empty line).
    bool head_complete = false;
};

std::size_t note_header(char* data, std::size_t size, std::size_t count, void* into) {
    auto& received = *static_cast<Received*>(into);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) received.head_complete = false;  // a new response begins
    if (line == "\r\n" || line == "\n") received.head_complete = true;
    return size * count;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* into) {
    auto& received = *static_cast<Received*>(into);
    if (received.body.size() + size * count > kMaxBody) {
        received.too_large = true;
        return 0;  // ends the transfer
    }
    received.body.append(data, size * count);
    return size * count;
}

CURLcode global_init() {
    static CURLcode code = CURLE_OK;
    static std::once_flag once;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

// Failure texts name the URL and a cause the page recognises as a lost connection.
std::string failure_text(CURLcode code, const char* detail, const std::string& url) {
    const std::string cause = detail[0] ? detail : curl_easy_strerror(code);
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return "error following redirect for url (" + url + "): " + cause;
        case CURLE_OPERATION_TIMEDOUT:
            return "error sending request for url (" + url + "): operation timed out";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "error sending request for url (" + url + "): dns error: " + cause;
        case CURLE_COULDNT_CONNECT:
            return "error sending request for url (" + url + "): tcp connect error: " + cause;
        default:
            return "error sending request for url (" + url + "): " + cause;
    }
}

// Whether a transfer that failed had its final status and headers in: the reply arrived, only
// its body was cut off (the connection closed early, or the time ran out while reading it).
// A redirect that was to be followed, or an interim status, is not a final reply.
bool reply_arrived(CURL* h, const Received& received, long status) {
    char* redirect = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
    return received.head_complete && status >= 200 && !redirect;
}

}  // namespace

Result<HttpClient> HttpClient::create(std::chrono::milliseconds timeout) {
    if (const CURLcode code = global_init(); code != CURLE_OK) {
        return Result<HttpClient>::failure(curl_easy_strerror(code));
    }
    return HttpClient(timeout);
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) return Result<HttpResponse>::failure("error building request for url (" + request.url + ")");
    char detail[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    // An empty "Expect:" keeps curl from waiting for "100 Continue" before a body.
    std::vector<std::string> lines{"Expect:"};
    for (const auto& [name, value] : request.headers) lines.push_back(name + ": " + value);
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return Result<HttpResponse>::failure("error building request for url (" + request.url + ")");
        (void)headers.release();  // the list grew in place; `grown` is its head
        headers.reset(grown);
    }
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.value_or(timeout_).count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    Received received{response.body};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, note_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    if (code == CURLE_OK) return response;
    if (received.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return Result<HttpResponse>::failure("error sending request for url (" + request.url +
                                             "): reply too large (over 32 MiB)");
    if (reply_arrived(h, received, response.status)) {
        response.body.clear();
        return response;
    }
    return Result<HttpResponse>::failure(failure_text(code, detail, request.url));
}

}  // namespace ruvo
