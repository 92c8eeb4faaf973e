#include "http_session.h"

#include "upgrade.h"

#include "fail.h"
#include "image.h"
#include "routes.h"
#include "socket_admission.h"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <memory>
#include <optional>

namespace ruvo::rooms {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

constexpr std::string_view kImageUploadPath = "/v1/me/image";
// What a connection holds of a request beyond its body: the header, a chunk-size line with its
// extensions, a trailer. Bounded, so that none of them grows without end.
constexpr std::size_t kBufferedBytes = 64 * 1024;
// What one read of a header asks for at most, and the first read of a connection: thousands of
// connections may be open without having sent anything, and each holds what it asked for.
constexpr std::size_t kHeaderReadBytes = 4096;
constexpr std::size_t kFirstReadBytes = 1024;
// How long a refused connection may still deliver the rest of its request, so that closing
// it does not reset the connection before the client has read the refusal.
constexpr std::chrono::seconds kDrainTime{5};

// The body as a string that grows with what arrives: a declared length is a claim, not a reason
// to set memory aside before the bytes come.
struct GrowingStringBody {
    using value_type = std::string;

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
            const std::size_t n = net::buffer_size(buffers);
            const std::size_t old = body_.size();
            body_.resize(old + n);
            ec = {};
            return net::buffer_copy(net::buffer(body_.data() + old, n), buffers);
        }

        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

// A reply body that may be shared with other replies: a large image read by many at once is held
// once, however slowly each of them reads.
struct SharedBytesBody {
    using value_type = std::shared_ptr<const std::string>;

    static std::uint64_t size(const value_type& body) { return body ? body->size() : 0; }

    class writer {
    public:
        using const_buffers_type = net::const_buffer;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (sent_ || size(body_) == 0) return boost::none;
            sent_ = true;
            return {{net::const_buffer(body_->data(), body_->size()), false}};
        }

    private:
        const value_type& body_;
        bool sent_ = false;
    };
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(net::ip::tcp::socket&& socket, const SessionServices& services)
        : stream_(std::move(socket)), services_(services) {}

    void run() {
        net::dispatch(stream_.get_executor(),
                      beast::bind_front_handler(&HttpSession::read_request, shared_from_this()));
    }

private:
    void read_request() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(services_.limits.header_bytes));
        parser_->body_limit(kMaxImageBytes);
        stream_.expires_after(services_.limits.request_timeout);
        read_header();
    }

    // The header is read here rather than by the parser alone, so that its lines can be seen
    // as they were sent: the parser joins a folded line to the one before without a trace.
    void read_header() {
        const std::string_view buffered(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        const auto end = buffered.find("\r\n\r\n");
        // A line ended by a bare line feed or carriage return would otherwise wait for an end of
        // header that never comes.
        if (has_bare_line_end(buffered.substr(0, end == std::string_view::npos ? end : end + 4))) {
            return refuse(400, "bad-request");
        }
        if (end != std::string_view::npos) {
            if (has_folded_line(buffered.substr(0, end + 2))) return refuse(400, "bad-request");
            // The whole header is there: the parser takes it at once, and nothing after it.
            beast::error_code ec;
            buffer_.consume(parser_->put(buffer_.data(), ec));
            if (!ec && !parser_->is_header_done()) ec = http::error::bad_line_ending;
            return on_header(ec);
        }
        if (buffered.size() >= std::min(services_.limits.header_bytes, buffer_.max_size())) {
            return refuse(431, "too-big");
        }
        // Given a part of a header, the parser would take the lines that are complete: it gets
        // none until the end of the header is there.
        const std::size_t wanted = buffer_.capacity() == 0 ? kFirstReadBytes : kHeaderReadBytes;
        const std::size_t room = std::min(wanted, buffer_.max_size() - buffer_.size());
        stream_.async_read_some(buffer_.prepare(room),
                                beast::bind_front_handler(&HttpSession::on_header_bytes, shared_from_this()));
    }

    void on_header_bytes(beast::error_code ec, std::size_t n) {
        buffer_.commit(n);
        if (ec == net::error::eof) {
            ec = buffer_.size() == 0 ? http::error::end_of_stream : http::error::partial_message;
        }
        if (ec) return on_read_error(ec, "read header");
        read_header();
    }

    // A line feed without a carriage return before it, or a carriage return followed by anything
    // but a line feed; a carriage return at the end of what came so far may yet be followed by one.
    static bool has_bare_line_end(std::string_view header) {
        for (auto at = header.find_first_of("\r\n"); at != std::string_view::npos;
             at = header.find_first_of("\r\n", at + 1)) {
            if (header[at] == '\n' ? at == 0 || header[at - 1] != '\r'
                                   : at + 1 < header.size() && header[at + 1] != '\n') {
                return true;
            }
        }
        return false;
    }

    // A header line that begins with a space or a tab continues the line before it.
    static bool has_folded_line(std::string_view header) {
        for (auto at = header.find("\r\n"); at != std::string_view::npos; at = header.find("\r\n", at + 2)) {
            if (at + 2 < header.size() && (header[at + 2] == ' ' || header[at + 2] == '\t')) return true;
        }
        return false;
    }

    void on_header(beast::error_code ec) {
        if (ec == http::error::header_limit) return refuse(431, "too-big");
        if (ec) return on_read_error(ec, "read header");
        const auto& request = parser_->get();
        if (beast::websocket::is_upgrade(request)) return upgrade();
        // Only a final "chunked" delimits a body; any other coding would leave the body's bytes
        // to be read as the next request. HTTP/1.0 has no chunked coding at all.
        if (request.count(http::field::transfer_encoding) && (!parser_->chunked() || request.version() < 11)) {
            return refuse(400, "bad-request");
        }

        const std::string_view target = request.target();
        // Nobody sends a body before showing who they are.
        if (needs_credential(target)) {
            identity_ = services_.router.identify(request[http::field::authorization]);
            if (!identity_) return refuse(401, "unauthenticated");
            auto share = services_.shares.admit(identity_->uid);
            if (!share) return refuse(429, "too-many-requests");
            share_.emplace(std::move(*share));
        }
        const bool upload = target.substr(0, target.find('?')) == kImageUploadPath;
        const std::size_t limit = upload ? kMaxImageBytes : services_.limits.json_body_bytes;
        if (parser_->content_length().value_or(0) > limit) return refuse(413, "too-big");
        parser_->body_limit(limit);
        if (upload) {
            stream_.expires_after(services_.limits.upload_timeout);
            buffer_.reserve(kBufferedBytes);  // a large body comes in large reads
        }

        if (beast::iequals(request[http::field::expect], "100-continue")) {
            continue_.emplace(http::status::continue_, request.version());
            return http::async_write(stream_, *continue_,
                                     beast::bind_front_handler(&HttpSession::on_continue_sent, shared_from_this()));
        }
        read_body();
    }

    void on_continue_sent(beast::error_code ec, std::size_t) {
        if (ec) return fail(ec, "write continue");
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&HttpSession::on_body, shared_from_this()));
    }

    void on_body(beast::error_code ec, std::size_t) {
        if (ec) return on_read_error(ec, "read body");
        if (!share_) return handle();
        // One request of a user is handled at a time, so that one user's many connections cannot
        // take every thread and the storage from everyone else. Its turn may come on another
        // request's thread: it goes back to its own connection's. When it comes at once, it is
        // handled at once, without waking another thread for it.
        share_->take_turn(
            [self = shared_from_this()] { net::dispatch(self->stream_.get_executor(), [self] { self->handle(); }); });
    }

    void handle() {
        auto& message = parser_->get();
        HttpRequest request{std::string(message.method_string()),
                            std::string(message.target()),
                            std::string(message[http::field::authorization]),
                            std::string(message[http::field::host]),
                            std::string(message["X-Forwarded-Proto"]),
                            std::move(message.body()),
                            std::move(identity_)};
        identity_.reset();
        HttpReply reply;
        {
            const EndOfTurn end{share_ ? &*share_ : nullptr};
            reply = services_.router.handle(request);
        }
        send(std::move(reply), message.keep_alive());
    }

    struct EndOfTurn {
        UserShares::Share* share;
        ~EndOfTurn() {
            if (share) share->end_turn();
        }
    };

    void upgrade() {
        auto admission = admit_socket(parser_->get().target(), services_.tickets, services_.storage);
        if (!admission) return refuse(401, "unauthenticated");
        stream_.expires_never();
        auto message = parser_->release();
        http::request<http::string_body> upgrade_request(std::move(static_cast<http::request_header<>&>(message)));
        services_.gateway.accept(Upgrade{std::move(stream_), std::move(upgrade_request)}, admission->user,
                                 admission->code);
    }

    void on_read_error(beast::error_code ec, const char* what) {
        if (ec == http::error::body_limit) return refuse(413, "too-big");
        // A request that does not parse gets a refusal; a connection that ended or timed out
        // gets nothing.
        const auto& parse_errors = http::make_error_code(http::error::bad_target).category();
        const bool malformed =
            ec.category() == parse_errors && ec != http::error::end_of_stream && ec != http::error::partial_message;
        if (malformed) return refuse(400, "bad-request");
        fail(ec, what);
    }

    // Answers and closes without reading the rest of the request.
    void refuse(unsigned status, std::string_view word) { send(error_reply(status, word), false); }

    void send(HttpReply reply, bool keep_alive) {
        // A shared body costs nothing more for one more reader; a reply of its own counts
        // against its user until it has been read.
        if (share_ && !reply.shared_body && !share_->hold_reply(reply.body.size())) {
            reply = error_reply(429, "too-many-requests");
        }
        const unsigned version = parser_->is_header_done() ? parser_->get().version() : 11;
        auto response =
            std::make_shared<http::response<SharedBytesBody>>(static_cast<http::status>(reply.status), version);
        response->set(http::field::content_type, reply.content_type);
        for (const auto& [name, value] : reply.headers) response->set(name, value);
        response->body() = reply.shared_body ? std::move(reply.shared_body)
                                             : std::make_shared<const std::string>(std::move(reply.body));
        response->keep_alive(keep_alive);
        response->prepare_payload();
        response_ = response;
        stream_.expires_after(services_.limits.request_timeout);
        http::async_write(stream_, *response_,
                          beast::bind_front_handler(&HttpSession::on_write, shared_from_this(), keep_alive));
    }

    void on_write(bool keep_alive, beast::error_code ec, std::size_t) {
        response_.reset();
        share_.reset();
        if (ec) return fail(ec, "write");
        if (keep_alive) return read_request();
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
        stream_.expires_after(kDrainTime);
        drain({}, 0);
    }

    void drain(beast::error_code ec, std::size_t) {
        if (ec) return;  // the peer closed, or the drain time ran out: the session ends
        buffer_.clear();
        stream_.async_read_some(buffer_.prepare(kHeaderReadBytes),
                                beast::bind_front_handler(&HttpSession::drain, shared_from_this()));
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_{kBufferedBytes};
    std::optional<http::request_parser<GrowingStringBody>> parser_;
    std::optional<Identity> identity_;
    std::optional<UserShares::Share> share_;  // while a request of an identified user is under way
    std::optional<http::response<http::empty_body>> continue_;
    std::shared_ptr<http::response<SharedBytesBody>> response_;
    const SessionServices& services_;
};

}  // namespace

void start_http_session(net::ip::tcp::socket&& socket, const SessionServices& services) {
    std::make_shared<HttpSession>(std::move(socket), services)->run();
}

}  // namespace ruvo::rooms
