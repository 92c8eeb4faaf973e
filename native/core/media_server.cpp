#include "core/media_server.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <filesystem>
#include <list>
#include <optional>
#include <system_error>
#include <thread>

#include "common/hex.h"
#include "core/random_token.h"

namespace ruvo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A connection that sends no whole request in this time is closed; one that is being
// answered never is (a paused video holds its response open).
constexpr std::chrono::seconds kRequestTimeout{30};
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// What a connection holds of a request: the parser bounds the header itself, but not a
// chunk-size line with its extensions or a trailer.
constexpr std::size_t kMaxBuffered = 16 * 1024;
// The page plays a few videos at most; any local process may connect, so connections are
// capped, and a newcomer beyond the cap takes the place of the oldest one still waiting for
// its request (or is closed when every connection is being answered).
constexpr std::size_t kMaxConnections = 64;
// Accepting again at once after a failure (no descriptor left) would fail again at once.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

// The engine's processes that the program starts must not get the server's sockets: one could
// take the page's requests, token and all.
void keep_from_children(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

std::string page_token() {
    auto token = random_token();
    if (!token) throw std::system_error(std::make_error_code(std::errc::io_error), "no random bytes");
    return std::move(*token);
}

// Strict percent-decoding; none for a broken escape or an encoded NUL.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0 || (high | low) == 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string media_type(const std::string& path) {
    const auto dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "webm") return "video/webm";
    if (extension == "mp4" || extension == "m4v") return "video/mp4";
    if (extension == "mkv") return "video/x-matroska";
    if (extension == "mov") return "video/quicktime";
    if (extension == "ogv") return "video/ogg";
    return "application/octet-stream";
}

struct ByteRange {
    std::uint64_t first, last;  // inclusive
};

// One "bytes=" range of a file of `size` bytes. `ignored` for what is not a single range
// (the whole file is answered); `unsatisfiable` for a range that lies past the end.
enum class RangeKind { ignored, satisfiable, unsatisfiable };
RangeKind parse_range(std::string_view header, std::uint64_t size, ByteRange& range) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit) || header.find(',') != std::string_view::npos) return RangeKind::ignored;
    header.remove_prefix(kUnit.size());
    const auto dash = header.find('-');
    if (dash == std::string_view::npos) return RangeKind::ignored;
    const auto number = [](std::string_view text, std::uint64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && error == std::errc() && end == text.data() + text.size();
    };
    std::uint64_t first = 0, last = 0;
    if (dash == 0) {  // the last n bytes
        if (!number(header.substr(1), last)) return RangeKind::ignored;
        if (last == 0 || size == 0) return RangeKind::unsatisfiable;
        range = {size - std::min(last, size), size - 1};
        return RangeKind::satisfiable;
    }
    if (!number(header.substr(0, dash), first)) return RangeKind::ignored;
    const bool open_end = dash + 1 == header.size();
    if (!open_end && (!number(header.substr(dash + 1), last) || last < first)) return RangeKind::ignored;
    if (first >= size) return RangeKind::unsatisfiable;
    range = {first, open_end ? size - 1 : std::min(last, size - 1)};
    return RangeKind::satisfiable;
}

// A response body that is a slice of an open file, read a piece at a time as it is sent.
struct FileSliceBody {
    struct value_type {
        beast::file file;  // positioned at the slice's start
        std::uint64_t length = 0;
    };
    static std::uint64_t size(const value_type& body) { return body.length; }

    class writer {
    public:
        using const_buffers_type = asio::const_buffer;
        template <bool isRequest, class Fields>
        writer(http::header<isRequest, Fields>&, value_type& body) : body_(body), remaining_(body.length) {}
        void init(beast::error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            const auto amount = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, sizeof buffer_));
            ec = {};
            if (amount == 0) return boost::none;
            const std::size_t read = body_.file.read(buffer_, amount, ec);
            if (ec) return boost::none;
            if (read == 0) {
                ec = http::error::short_read;
                return boost::none;
            }
            remaining_ -= read;
            return {{const_buffers_type(buffer_, read), remaining_ > 0}};
        }

    private:
        value_type& body_;
        std::uint64_t remaining_;
        char buffer_[64 * 1024];
    };
};

struct Served {
    const AssetScope& scope;
    std::string token;
};

class Session;

// The open connections, on the server's one thread only.
struct Connections {
    std::size_t open = 0;
    std::list<std::weak_ptr<Session>> waiting;  // for their next request, oldest first
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Served& served, Connections& connections)
        : stream_(std::move(socket)), served_(served), connections_(connections) {
        ++connections_.open;
    }
    ~Session() {
        stop_waiting();
        --connections_.open;
    }

    void read_request() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(0);
        stream_.expires_after(kRequestTimeout);
        waiting_ = connections_.waiting.insert(connections_.waiting.end(), weak_from_this());
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->stop_waiting();
            if (!ec) self->answer(self->parser_->get());
        });
    }

    // Closes the oldest connection that waits for a request; false when none does.
    static bool close_oldest_waiting(Connections& connections) {
        while (!connections.waiting.empty()) {
            const auto oldest = connections.waiting.front().lock();
            connections.waiting.pop_front();
            if (!oldest) continue;
            oldest->waiting_.reset();
            oldest->stream_.close();  // its read ends with an error, and the session with it
            return true;
        }
        return false;
    }

private:
    template <class Body>
    void send(http::response<Body> response) {
        stream_.expires_never();
        auto kept = std::make_shared<http::response<Body>>(std::move(response));
        http::async_write(stream_, *kept, [self = shared_from_this(), kept](beast::error_code ec, std::size_t) {
            if (ec || kept->need_eof()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read_request();
        });
    }

    void send_empty(const http::request<http::empty_body>& request, http::status status,
                    const std::string& content_range = "") {
        http::response<http::empty_body> response{status, request.version()};
        response.set(http::field::accept_ranges, "bytes");
        if (!content_range.empty()) response.set(http::field::content_range, content_range);
        response.content_length(0);
        response.keep_alive(request.keep_alive());
        send(std::move(response));
    }

    // The allowed file that the target names behind the token, opened for reading.
    std::optional<std::string> requested_path(std::string_view target) const {
        target = target.substr(0, target.find('?'));
        const std::string& token = served_.token;
        if (target.size() < token.size() + 2 || target[0] != '/' || target[token.size() + 1] != '/' ||
            CRYPTO_memcmp(target.data() + 1, token.data(), token.size()) != 0)
            return std::nullopt;
        const auto decoded = percent_decoded(target.substr(token.size() + 2));
        if (!decoded || decoded->empty() || (*decoded)[0] != '/') return std::nullopt;
        // The scope judges the path with its ".." taken away; the system would follow a link
        // before its "..", so the file opened is the one judged.
        std::string path = std::filesystem::path(*decoded).lexically_normal().string();
        if (!served_.scope.allows(path)) return std::nullopt;
        return path;
    }

    void answer(const http::request<http::empty_body>& request) {
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return send_empty(request, http::status::method_not_allowed);
        const auto target = request.target();
        const auto path = requested_path(std::string_view(target.data(), target.size()));
        FileSliceBody::value_type body;
        beast::error_code ec;
        if (path) body.file.open(path->c_str(), beast::file_mode::scan, ec);
        struct stat info {};
        if (!path || ec || fstat(body.file.native_handle(), &info) != 0 || !S_ISREG(info.st_mode))
            return send_empty(request, http::status::not_found);
        const auto size = static_cast<std::uint64_t>(info.st_size);

        ByteRange range{0, size == 0 ? 0 : size - 1};
        const auto header = request[http::field::range];
        const RangeKind kind = parse_range(std::string_view(header.data(), header.size()), size, range);
        if (kind == RangeKind::unsatisfiable)
            return send_empty(request, http::status::range_not_satisfiable, "bytes */" + std::to_string(size));
        const bool partial = kind == RangeKind::satisfiable;
        body.length = size == 0 ? 0 : range.last - range.first + 1;
        if (body.length > 0) body.file.seek(range.first, ec);
        if (ec) return send_empty(request, http::status::internal_server_error);

        const auto status = partial ? http::status::partial_content : http::status::ok;
        const auto fill = [&](auto& response) {
            response.set(http::field::content_type, media_type(*path));
            response.set(http::field::accept_ranges, "bytes");
            if (partial) {
                response.set(http::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                                             std::to_string(range.last) + "/" + std::to_string(size));
            }
            response.keep_alive(request.keep_alive());
        };
        if (request.method() == http::verb::head) {
            http::response<http::empty_body> response{status, request.version()};
            fill(response);
            response.content_length(body.length);
            return send(std::move(response));
        }
        http::response<FileSliceBody> response{status, request.version(), std::move(body)};
        fill(response);
        response.prepare_payload();
        send(std::move(response));
    }

    void stop_waiting() {
        if (waiting_) connections_.waiting.erase(*waiting_);
        waiting_.reset();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{kMaxBuffered};
    std::optional<http::request_parser<http::empty_body>> parser_;
    const Served& served_;
    Connections& connections_;
    std::optional<std::list<std::weak_ptr<Session>>::iterator> waiting_;
};

}  // namespace

struct MediaServer::Impl {
    explicit Impl(const AssetScope& scope) : served{scope, page_token()} {
        const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
        acceptor.open(loopback.protocol());
        keep_from_children(acceptor.native_handle());
        acceptor.bind(loopback);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        accept();
        thread = std::thread([this] { io.run(); });
    }
    ~Impl() {
        io.stop();
        thread.join();
    }

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) return;
            if (ec) {
                backoff.expires_after(kAcceptBackoff);
                backoff.async_wait([this](beast::error_code wait_ec) {
                    if (!wait_ec) accept();
                });
                return;
            }
            keep_from_children(socket.native_handle());
            if (connections.open < kMaxConnections || Session::close_oldest_waiting(connections))
                std::make_shared<Session>(std::move(socket), served, connections)->read_request();
            accept();
        });
    }

    Served served;
    Connections connections;  // outlives the sessions that io still holds when it goes
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer backoff{io};
    unsigned short port = 0;
    std::thread thread;
};

MediaServer::MediaServer(const AssetScope& scope) try : impl_(std::make_unique<Impl>(scope)) {
} catch (const boost::system::system_error& error) {
    throw std::system_error(error.code().value(), std::generic_category(), error.what());
}

MediaServer::~MediaServer() = default;

std::string MediaServer::host() const {
    return "127.0.0.1:" + std::to_string(impl_->port);
}

std::string MediaServer::base() const {
    return "http://" + host() + "/" + impl_->served.token + "/";
}

}  // namespace ruvo
