// Load generator for the rooms benchmark: fills rooms with members over loopback WebSockets,
// drives seek intents and measures how long each resulting "state" takes to reach every member.
//
//   rooms-load --port P[,P...] [--by-path] [--rooms 1000] [--members 8] [--rate 2] [--seconds 10]
//              [--threads 4] [--pid SERVER_PID[,PID...]] [--idle]
//
// Against ruvo-rooms (development mode) rooms and tickets come from the HTTP API; against the
// baseline and the floor (--by-path) every room is the path "/rooms/<n>". With several ports
// (one process per core) room n goes to port n mod count. The seek target of an intent is its
// number in the room, so each member finds the send instant of every state it receives.
// The server's figures sum every process in --pid; the generator's own CPU is printed beside
// them, so that a run whose generator was the limit shows it.

#include <utility>  // before Asio: its awaitable header needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

namespace {

struct Options {
    std::vector<unsigned short> ports;
    bool by_path = false;
    int rooms = 1000;
    int members = 8;
    double rate = 2;  // intents per room per second in the timed phase
    double seconds = 10;
    int threads = 4;
    std::vector<int> pids;
    bool idle = false;
};

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

long rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

long rss_kib(const std::vector<int>& pids) {
    long sum = 0;
    for (int pid : pids) sum += rss_kib(pid);
    return sum;
}

struct CpuTime {
    double user = 0, system = 0;
    double total() const { return user + system; }
    CpuTime operator-(const CpuTime& o) const { return {user - o.user, system - o.system}; }
};

// CPU seconds (user and system) the process has used so far.
CpuTime cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {utime / ticks, stime / ticks};
}

CpuTime cpu_seconds(const std::vector<int>& pids) {
    CpuTime sum;
    for (int pid : pids) {
        CpuTime t = cpu_seconds(pid);
        sum.user += t.user;
        sum.system += t.system;
    }
    return sum;
}

// CPU seconds this generator has used so far, all its threads.
double own_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// CPU used by the servers and by the generator over one timed phase: from construction to stop().
struct CpuMeter {
    explicit CpuMeter(const std::vector<int>& pids)
        : pids(pids), server(cpu_seconds(pids)), own(own_cpu_seconds()), started(now_ms()) {}
    void stop() {
        server = cpu_seconds(pids) - server;
        own = own_cpu_seconds() - own;
        seconds = (now_ms() - started) / 1000;
    }
    // " server_cpu_cores=… server_cpu_us_per_message=… (of which in the kernel) load_cpu_cores=…"
    std::string report(std::uint64_t messages) const {
        auto per_message = [&](double cpu) { return messages > 0 ? cpu / static_cast<double>(messages) * 1e6 : 0; };
        char text[200];
        std::snprintf(text, sizeof text,
                      " server_cpu_cores=%.2f server_cpu_us_per_message=%.2f server_kernel_us_per_message=%.2f "
                      "load_cpu_cores=%.2f",
                      server.total() / seconds, per_message(server.total()), per_message(server.system), own / seconds);
        return text;
    }
    std::vector<int> pids;
    CpuTime server;
    double own, started, seconds = 0;
};

std::vector<int> int_list(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::stoi(item));
    return out;
}

// Everything the members of one room share runs on the room's strand.
struct Room;

struct Member : std::enable_shared_from_this<Member> {
    Member(Room& room, int index);
    void start(std::string target);
    void send(std::string text);
    void write_next();
    void read_next();
    void on_frame(std::string_view text);

    Room& room;
    int index;
    std::string client_id;
    websocket::stream<net::basic_stream_socket<tcp, net::io_context::executor_type>> ws;
    beast::flat_buffer buffer;
    std::deque<std::string> out;
    bool writing = false;
    int frames_sent = 0;
};

std::atomic<int> welcomed{0};
std::atomic<int> failed{0};
std::atomic<int> lost{0};  // connections that ended after their welcome
// Intents sent, and the "state" frames members got for them: a phase's window closes once every
// intent it sent has reached every member, so that all servers are measured on the same work.
std::atomic<std::uint64_t> intents_total{0};
std::atomic<std::uint64_t> states_delivered{0};
std::atomic<int> refusals{0};  // "error" frames, e.g. frames beyond the server's rate limit
std::atomic<bool> closed_loop{false};
std::atomic<bool> running{false};

struct Room {
    // Each io_context has one thread: a room and its members need no strand.
    Room(net::io_context& ioc, int n, const Options& o) : strand(ioc.get_executor()), n(n), options(o) {}

    net::io_context::executor_type strand;
    int n;
    const Options& options;
    std::vector<std::shared_ptr<Member>> members;
    std::vector<double> sent_at;  // by intent number
    std::uint64_t version = 0;
    std::vector<float> latencies_ms;
    std::unique_ptr<net::steady_timer> timer;
    std::chrono::steady_clock::time_point next_tick;

    void send_intent() {
        if (!running) return;
        int k = static_cast<int>(sent_at.size());
        if (k >= 86000) return;  // seek targets stay within one day
        Member& m = *members[k % members.size()];
        sent_at.push_back(now_ms());
        ++intents_total;
        m.send(R"({"v":1,"t":"intent.seek","id":")" + m.client_id + ":" + std::to_string(++m.frames_sent) +
               R"(","d":{"toMediaTime":)" + std::to_string(k) + R"(,"baseVersion":)" + std::to_string(version) + "}}");
    }

    void on_state(Member& m, double k, std::uint64_t v) {
        double t = now_ms();
        version = std::max(version, v);
        auto i = static_cast<std::size_t>(k);
        if (i >= sent_at.size()) return;
        latencies_ms.push_back(static_cast<float>(t - sent_at[i]));
        ++states_delivered;
        // Closed loop: the sender's own copy releases the next intent.
        if (closed_loop && &m == members[i % members.size()].get() && i + 1 == sent_at.size()) send_intent();
    }

    // On a fixed schedule: a tick that comes late is not made up for by the next one coming
    // later still, so that every room sends its rate whatever the generator's threads wait for.
    void tick() {
        send_intent();
        next_tick += std::chrono::microseconds(static_cast<long>(1e6 / options.rate));
        timer->expires_at(next_tick);
        timer->async_wait([this](beast::error_code ec) {
            if (!ec && running && !closed_loop) tick();
        });
    }
};

Member::Member(Room& r, int i) : room(r), index(i), ws(r.strand) {
    char id[13];
    std::snprintf(id, sizeof id, "%06x%06x", r.n & 0xffffff, i & 0xffffff);
    client_id = id;
}

void Member::start(std::string target) {
    auto self = shared_from_this();
    const auto& ports = room.options.ports;
    ws.next_layer().async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), ports[room.n % ports.size()]),
                                  [self, target = std::move(target)](beast::error_code ec) {
                                      if (ec) return void(++failed);
                                      beast::error_code ignored;
                                      self->ws.next_layer().set_option(tcp::no_delay(true), ignored);
                                      self->ws.text(true);
                                      self->ws.async_handshake("127.0.0.1", target, [self](beast::error_code ec) {
                                          if (ec) return void(++failed);
                                          self->send(R"({"v":1,"t":"hello","id":")" + self->client_id +
                                                     R"(:1","d":{"protocol":1,"clientId":")" + self->client_id +
                                                     R"(","caps":{}}})");
                                          self->frames_sent = 1;
                                          self->read_next();
                                      });
                                  });
}

void Member::send(std::string text) {
    out.push_back(std::move(text));
    if (!writing) write_next();
}

void Member::write_next() {
    writing = true;
    ws.async_write(net::buffer(out.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing = false;
        if (ec) return;
        self->out.pop_front();
        if (!self->out.empty()) self->write_next();
    });
}

void Member::read_next() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return void(++lost);
        auto data = self->buffer.cdata();
        self->on_frame(std::string_view(static_cast<const char*>(data.data()), data.size()));
        self->buffer.consume(self->buffer.size());
        self->read_next();
    });
}

double number_after(std::string_view text, std::string_view key) {
    auto at = text.find(key);
    if (at == std::string_view::npos) return -1;
    return std::strtod(text.data() + at + key.size(), nullptr);
}

void Member::on_frame(std::string_view text) {
    if (text.find(R"("t":"state")") != std::string_view::npos) {
        room.on_state(*this, number_after(text, R"("anchorMediaTime":)"),
                      static_cast<std::uint64_t>(number_after(text, R"("version":)")));
    } else if (text.find(R"("t":"welcome")") != std::string_view::npos) {
        ++welcomed;
    } else if (text.find(R"("t":"error")") != std::string_view::npos) {
        ++refusals;
    }
}

// Rooms and tickets from ruvo-rooms' HTTP API, over one keep-alive connection.
struct Http {
    explicit Http(unsigned short port) : stream(ioc) {
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    }
    json post(const std::string& target, const json& body, const std::string& credential) {
        http::request<http::string_body> req{http::verb::post, target, 11};
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::authorization, "Bearer " + credential);
        req.set(http::field::content_type, "application/json");
        req.keep_alive(true);
        req.body() = body.dump();
        req.prepare_payload();
        http::write(stream, req);
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return json::parse(res.body(), nullptr, false);
    }
    net::io_context ioc;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
};

// Every member is a user of its own, as in life: the server limits the tickets one user may ask
// for, and a few users in every room would run into that limit.
std::string dev(int room, int member) {
    if (member == 0) return "dev:bench-host-" + std::to_string(room) + ":Host";
    return "dev:bench-r" + std::to_string(room) + "-m" + std::to_string(member) + ":M" + std::to_string(member);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--port")
            for (int port : int_list(value())) o.ports.push_back(static_cast<unsigned short>(port));
        else if (a == "--by-path")
            o.by_path = true;
        else if (a == "--rooms")
            o.rooms = std::stoi(value());
        else if (a == "--members")
            o.members = std::stoi(value());
        else if (a == "--rate")
            o.rate = std::stod(value());
        else if (a == "--seconds")
            o.seconds = std::stod(value());
        else if (a == "--threads")
            o.threads = std::stoi(value());
        else if (a == "--pid")
            o.pids = int_list(value());
        else if (a == "--idle")
            o.idle = true;
        else {
            std::cerr << "unknown option " << a << "\n";
            std::exit(2);
        }
    }
    if (o.ports.empty() || o.threads < 1) {
        std::cerr << "--port is needed, and at least one thread\n";
        std::exit(2);
    }
    return o;
}

struct Latencies {
    double p50 = 0, p99 = 0;
};

Latencies latencies(std::vector<std::unique_ptr<Room>>& rooms) {
    std::vector<float> all;
    for (auto& r : rooms) all.insert(all.end(), r->latencies_ms.begin(), r->latencies_ms.end());
    Latencies l;
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        l.p50 = all[all.size() / 2];
        l.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return l;
}

// A run with a connection missing or lost measures other traffic than it says: it stops.
void stop_if_connections_lost(const char* when) {
    if (failed == 0 && lost == 0) return;
    std::printf("connections lost %s: %d failed to connect, %d ended after their welcome; the run is void\n", when,
                failed.load(), lost.load());
    std::fflush(stdout);
    std::_Exit(1);
}

// Runs `fn` on every room's strand and waits until all have run.
template <class Fn>
void on_every_room(std::vector<std::unique_ptr<Room>>& rooms, Fn fn) {
    std::atomic<std::size_t> done{0};
    for (auto& r : rooms)
        net::post(r->strand, [&, room = r.get()] {
            fn(*room);
            ++done;
        });
    while (done < rooms.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<std::thread> threads;
    for (int i = 0; i < o.threads; ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        threads.emplace_back([ctx = contexts.back().get()] {
            auto work = net::make_work_guard(*ctx);
            ctx->run();
        });
    }

    std::vector<std::unique_ptr<Room>> rooms;
    for (int r = 0; r < o.rooms; ++r) rooms.push_back(std::make_unique<Room>(*contexts[r % o.threads], r, o));
    double setup_start = now_ms();

    // Join: the HTTP calls of ruvo-rooms are spread over a few connections.
    const int http_threads = 8;
    std::vector<std::thread> joiners;
    for (int t = 0; t < http_threads; ++t) {
        joiners.emplace_back([&, t] {
            std::unique_ptr<Http> api;
            if (!o.by_path) api = std::make_unique<Http>(o.ports.front());
            for (int r = t; r < o.rooms; r += http_threads) {
                Room& room = *rooms[r];
                std::string code;
                if (!o.by_path) {
                    json made = api->post(
                        "/v1/rooms", {{"mode", "intimate"}, {"title", "bench"}, {"visibility", "private"}}, dev(r, 0));
                    code = made.value("code", "");
                    if (code.empty()) {
                        std::cerr << "room not created: " << made.dump() << "\n";
                        std::exit(1);
                    }
                }
                for (int m = 0; m < o.members; ++m) {
                    std::string target = "/rooms/" + std::to_string(r);
                    if (!o.by_path) {
                        json t = api->post("/v1/rooms/" + code + "/ticket", json::object(), dev(r, m));
                        if (!t.contains("ticket")) {
                            // A run with members missing measures something else: say why.
                            std::cerr << "ticket refused: " << t.dump() << "\n";
                            std::exit(1);
                        }
                        target = t.value("ws", "") + "?ticket=" + t.value("ticket", "");
                    }
                    auto member = std::make_shared<Member>(room, m);
                    net::post(room.strand, [&room, member, target] {
                        room.members.push_back(member);
                        member->start(target);
                    });
                }
            }
        });
    }
    for (auto& j : joiners) j.join();
    // Against ruvo-rooms most of the joining is the HTTP side's: every member is a new account.
    const double asked_s = (now_ms() - setup_start) / 1000;
    const int expected = o.rooms * o.members;
    while (welcomed + failed < expected && now_ms() - setup_start < 120000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // presence frames settle
    std::printf("connections: %d welcomed, %d failed, in %.1f s (rooms and tickets asked for in %.1f s)\n",
                welcomed.load(), failed.load(), (now_ms() - setup_start) / 1000, asked_s);
    if (welcomed < expected) failed = std::max(failed.load(), expected - welcomed);
    stop_if_connections_lost("while joining");

    if (o.idle) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::printf("idle_rss_kib=%ld\n", rss_kib(o.pids));
        std::fflush(stdout);
        std::_Exit(0);
    }
    std::printf("connected_rss_kib=%ld\n", rss_kib(o.pids));

    // One measured phase: `begin` starts the rooms sending for the set time; the window then stays
    // open until every state of the phase's intents has reached its member. The servers' CPU and
    // the states are counted over that same window: each server is measured on the same work,
    // and one that lags behind pays for its backlog inside the window instead of after it.
    const auto phase = [&](const char* name, const std::function<void()>& begin) {
        running = true;
        CpuMeter cpu(o.pids);
        const std::uint64_t intents_before = intents_total, states_before = states_delivered;
        begin();
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(o.seconds * 1000)));
        running = false;
        const double stopped = now_ms();
        std::uint64_t expected_states = 0, states = 0;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            expected_states = (intents_total - intents_before) * static_cast<std::uint64_t>(o.members);
            states = states_delivered - states_before;
        } while (states < expected_states && now_ms() - stopped < 30000 && lost == 0);
        cpu.stop();
        stop_if_connections_lost(name);
        if (states < expected_states) {
            std::printf("%s: %llu of %llu states arrived; the run is void\n", name,
                        static_cast<unsigned long long>(states), static_cast<unsigned long long>(expected_states));
            std::fflush(stdout);
            std::_Exit(1);
        }
        const Latencies l = latencies(rooms);
        const double sending_s = (stopped - cpu.started) / 1000;
        std::printf("%s intents_per_s=%.0f messages_per_s=%.0f drain_ms=%.0f p50_ms=%.3f p99_ms=%.3f%s\n", name,
                    (intents_total - intents_before) / sending_s, states / sending_s, now_ms() - stopped, l.p50, l.p99,
                    cpu.report(states).c_str());
    };

    // Open loop: every room sends at the set rate, spread over the first period.
    phase("open_loop", [&] {
        on_every_room(rooms, [&](Room& r) {
            r.timer = std::make_unique<net::steady_timer>(r.strand);
            r.next_tick = std::chrono::steady_clock::now() +
                          std::chrono::microseconds(std::rand() % static_cast<int>(1e6 / o.rate));
            r.timer->expires_at(r.next_tick);
            r.timer->async_wait([&r](beast::error_code ec) {
                if (!ec) r.tick();
            });
        });
    });

    // Closed loop: each room keeps one intent in flight, as fast as the server turns them round.
    on_every_room(rooms, [](Room& r) { r.timer->cancel(); });
    on_every_room(rooms, [](Room& r) {
        r.latencies_ms.clear();
        r.sent_at.clear();
    });
    closed_loop = true;
    phase("closed_loop", [&] { on_every_room(rooms, [](Room& r) { r.send_intent(); }); });
    std::printf("end_rss_kib=%ld error_frames=%d\n", rss_kib(o.pids), refusals.load());
    std::fflush(stdout);
    std::_Exit(0);  // the sockets go with the process
}
