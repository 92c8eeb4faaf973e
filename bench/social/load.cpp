// Seeds a database with one heavy user (5 000 diary entries, 200 friends with 25 entries each,
// watchlist, lists, favourites), starts the real ruvo-rooms and the minimal peer (peer.cpp) on it,
// and times GET /v1/film and GET /v1/feed for that user over one keep-alive connection to each,
// the two taking turns. Then fills another account through ruvo-rooms' API with the longest
// records the server takes and times its film page too.

#include "attacks.h"
#include "room/art_url.h"
#include "rooms_process.h"
#include "sqlite.h"
#include "storage.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ruvo::rooms;
namespace http = boost::beast::http;
using nlohmann::json;

// Sizes of the seeded user: the diary table ends up with 5000 + 200 × 25 = 10 000 rows, half of
// them the user's own.
constexpr int kEntries = 5000;
constexpr int kFriends = 200;
constexpr int kFriendEntries = 25;
// One day in milliseconds. Entry times step back from now by fractions of it; for example, the
// user's entry e lies e/10 days in the past, so entry 4999 is about 500 days old.
constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
const std::string kUser = "dev-ana";

// Opens the database at path and does all inserts inside storage->transact. A failed open throws
// with the storage's error text, which main prints before it exits with status 1.
void seed(const std::string& path) {
    auto opened = Storage::open(path);
    if (!opened) throw std::runtime_error(opened.error());
    const auto storage = std::move(opened).value();
    // Epoch milliseconds from the system clock: every entry's at is set back from this one
    // instant.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    storage->transact([&](sqlite3* db) {
        const auto user = [&](const std::string& uid, const std::string& name) {
            sql::Statement s(db, "INSERT INTO users (uid, name, created_at) VALUES (?1, ?2, 0)");
            s.bind(1, uid).bind(2, name).run();
        };
        // title_key and link both bind ?3. Because of n % 700, only 700 distinct films exist among
        // the 10 000 entries, so entries 0 and 700 share a key. Rated entries get a rating of 1 to
        // 10 from n % 10 and a 200-character review; unrated ones get rating 0 and an empty
        // review.
        const auto entry = [&](const std::string& id, const std::string& uid, int n, std::int64_t at, bool rated) {
            sql::Statement s(db,
                             "INSERT INTO diary (id, uid, title_key, title, art, link, room_code, at, rating, review) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?3, 'ABCDEFGH', ?6, ?7, ?8)");
            s.bind(1, id)
                .bind(2, uid)
                .bind(3, "https://play.example/watch/" + std::to_string(n % 700))
                .bind(4, "Filme número " + std::to_string(n % 700))
                .bind(5, "https://art.example/" + std::to_string(n % 700) + ".jpg")
                .bind(6, at)
                .bind(7, std::int64_t{rated ? 1 + n % 10 : 0})
                .bind(8, rated ? std::string(200, 'r') : std::string())
                .run();
        };
        const auto companion = [&](const std::string& id, int pos, const std::string& uid) {
            sql::Statement s(db,
                             "INSERT INTO diary_companions (entry_id, pos, uid, name) VALUES (?1, ?2, ?3, 'Amigo')");
            s.bind(1, id).bind(2, std::int64_t{pos}).bind(3, uid).run();
        };
        user(kUser, "Ana");
        for (int f = 0; f < kFriends; ++f) {
            const std::string uid = "friend-" + std::to_string(f);
            user(uid, "Amigo " + std::to_string(f));
            // The friendship is stored in both directions, one row each way.
            for (const auto& [a, b] : {std::pair{kUser, uid}, std::pair{uid, kUser}}) {
                sql::Statement s(db, "INSERT INTO friends (uid, friend_uid, since) VALUES (?1, ?2, 0)");
                s.bind(1, a).bind(2, b).run();
            }
            for (int e = 0; e < kFriendEntries; ++e) {
                const std::string id = "f" + std::to_string(f) + "e" + std::to_string(e);
                // Friends' entries interleave in time: entry e of friend f lies (e × 200 + f) / 50
                // days back. For example, friend 3's entry 2 is 403/50 ≈ 8.06 days old. Even
                // entries are rated, and every third one names the user as companion.
                entry(id, uid, f * kFriendEntries + e, now - (e * kFriends + f) * kDayMs / 50, e % 2 == 0);
                if (e % 3 == 0) companion(id, 0, kUser);
            }
        }
        for (int e = 0; e < kEntries; ++e) {
            const std::string id = "a" + std::to_string(e);
            // The user's entries: every third is rated, even ones get a companion at pos 0, and
            // every fourth a second one at pos 1. For example, entry 4 is with friend-4 and
            // friend-5.
            entry(id, kUser, e, now - e * kDayMs / 10, e % 3 == 0);
            if (e % 2 == 0) companion(id, 0, "friend-" + std::to_string(e % kFriends));
            if (e % 4 == 0) companion(id, 1, "friend-" + std::to_string((e + 1) % kFriends));
        }
        // Ratings bound as 0 mean unrated; they become NULL here, once every entry is in.
        sql::exec(db, "UPDATE diary SET rating = NULL WHERE rating = 0");
        // together is derived only after all companion rows exist, so it is true exactly for
        // entries with at least one companion.
        sql::exec(db,
                  "UPDATE diary SET together = EXISTS (SELECT 1 FROM diary_companions c WHERE c.entry_id = diary.id)");
        // 100 watchlist items keyed w0 to w99, with added_at 0 to 99.
        for (int w = 0; w < 100; ++w) {
            sql::Statement s(db,
                             "INSERT INTO watchlist (uid, title_key, title, art, link, added_at) "
                             "VALUES (?1, ?2, 'Quero ver', '', ?2, ?3)");
            s.bind(1, kUser).bind(2, "w" + std::to_string(w)).bind(3, std::int64_t{w}).run();
        }
        json items = json::array();
        // Every list holds the same 50 items, each a four-element JSON array, stored as one dumped
        // JSON string.
        for (int i = 0; i < 50; ++i) items.push_back({"k" + std::to_string(i), "Título", "", ""});
        for (int l = 0; l < 10; ++l) {
            sql::Statement s(db, "INSERT INTO lists (id, uid, title, note, items) VALUES (?1, ?2, 'Lista', '', ?3)");
            s.bind(1, "list" + std::to_string(l)).bind(2, kUser).bind(3, items.dump()).run();
        }
        for (int f = 0; f < 4; ++f) {
            sql::Statement s(
                db, "INSERT INTO favorites (uid, pos, title_key, title, art, link) VALUES (?1, ?2, ?3, 'F', '', '')");
            s.bind(1, kUser).bind(2, std::int64_t{f}).bind(3, "fav" + std::to_string(f)).run();
        }
    });
}

// An account filled through the API as far as the server lets it: 200 diary entries (all a film
// page shows) watched with 30 friends of the longest names and reviewed at the longest, and the
// watchlist and lists full of the longest titles.
void fill_account(unsigned short port, const std::string& credential) {
    test::RawConnection connection(port);
    // Each POST waits up to 30 s for its reply. No reply, or any status but 200, throws with the
    // path and the reply text; otherwise the body after the header block is parsed as JSON.
    const auto post = [&](const std::string& who, const std::string& path, const json& body) {
        connection.send(test::http_request("POST", path, who, body.dump()));
        const auto reply = connection.reply(std::chrono::seconds(30));
        if (!reply || test::status_of(*reply) != 200)
            throw std::runtime_error(path + ": " + reply.value_or("no reply"));
        return json::parse(reply->substr(reply->find("\r\n\r\n") + 4));
    };
    // The account exists once it made a request; friend requests to it are refused before.
    post(credential, "/v1/me/profile", {{"displayName", std::string(40, 'n')}});
    json with = json::array();
    // Each friend makes its own account first, then asks dev-max for friendship, and the filled
    // account accepts. That way all 30 friendships exist before the diary entries name them in
    // with.
    for (int f = 0; f < 30; ++f) {
        const std::string uid = "dev-maxfriend" + std::to_string(f);
        const std::string who = "dev:maxfriend" + std::to_string(f) + ":F";
        post(who, "/v1/me/profile", {{"displayName", std::string(40, 'n')}});
        post(who, "/v1/friends", {{"uid", "dev-max"}});
        post(credential, "/v1/friends/" + uid + "/accept", json::object());
        with.push_back({{"uid", uid}, {"name", std::string(40, 'n')}});
    }
    std::string review;
    // 5000 copies of one emoji, which takes four bytes in UTF-8.
    for (int i = 0; i < 5000; ++i) review += "\U0001F3AC";
    for (int e = 0; e < 200; ++e) {
        // The key is the entry number padded with 'k' and cut to exactly 2048 characters, so all
        // 200 keys differ. For example, entry 7 gives "7" followed by 2047 'k'.
        const std::string key = (std::to_string(e) + std::string(2048, 'k')).substr(0, 2048);
        const json entry = post(credential, "/v1/diary",
                                {{"key", key},
                                 {"title", std::string(200, 't')},
                                 {"art", ("https://" + std::string(ruvo::room::kArtHost) + "/" + key).substr(0, 1024)},
                                 {"link", "https://play.max.com/video/watch/" + key.substr(0, 2000)},
                                 {"with", with}})["entry"];
        // The rating and review go in a second POST, to the id the first POST returned.
        post(credential, "/v1/diary/" + entry["id"].get<std::string>(), {{"rating", 4.5}, {"review", review}});
    }
    test::filled_film_page(port, credential);
}

// Reply times in milliseconds of one server for one target, the body size of its last reply, and
// the server CPU seconds summed over every run added to it.
struct Timing {
    std::vector<double> ms;
    std::size_t bytes = 0;
    double server_cpu_s = 0;
};

// Sorts in place and picks each quantile at index q × (n − 1), truncated. With n = 2000, p99 is
// index 1979. The CPU figure is the summed server CPU divided by the request count.
void report(const std::string& name, Timing& t) {
    std::sort(t.ms.begin(), t.ms.end());
    const auto at = [&](double q) { return t.ms[static_cast<std::size_t>(q * static_cast<double>(t.ms.size() - 1))]; };
    std::printf(
        "%-34s n=%zu reply_bytes=%zu server_cpu_ms_per_request=%.2f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
        name.c_str(), t.ms.size(), t.bytes, t.server_cpu_s * 1000.0 / static_cast<double>(t.ms.size()), at(0.5),
        at(0.9), at(0.99), t.ms.back());
}

// The three load averages, printed before and after the timed rounds to show how busy the machine
// was meanwhile.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// One server and a keep-alive connection to it.
class Client {
public:
    // Connects once; every request of this client reuses this keep-alive stream.
    Client(const std::string& name, test::RoomsProcess& server) : name_(name), server_(server), stream_(ioc_) {
        stream_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), server.port()));
    }
    const std::string& name() const { return name_; }

    // `requests` of `target` one after the other, added to `timing` with the server's CPU time.
    void run(const std::string& target, int requests, Timing& timing, const std::string& who = "dev:ana:Ana") {
        // CPU is sampled once around the whole batch, so the figure also holds whatever else the
        // server did during it.
        const double cpu_before = server_.cpu_seconds();
        for (int i = 0; i < requests; ++i) get(target, timing, who);
        timing.server_cpu_s += server_.cpu_seconds() - cpu_before;
    }

private:
    // The time runs from before the write until the whole response is parsed. The body limit is
    // raised to 64 MiB so large pages are read instead of refused by the parser's default limit.
    void get(const std::string& target, Timing& timing, const std::string& who) {
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::authorization, "Bearer " + who);
        req.keep_alive(true);
        const auto start = std::chrono::steady_clock::now();
        http::write(stream_, req);
        boost::beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        http::read(stream_, buffer, parser);
        timing.ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        const auto& res = parser.get();
        if (res.result_int() != 200)
            throw std::runtime_error(name_ + " " + target + " answered " + std::to_string(res.result_int()));
        // Keeps the size of the last reply only, not a sum.
        timing.bytes = res.body().size();
    }

    std::string name_;
    test::RoomsProcess& server_;
    boost::asio::io_context ioc_;
    boost::beast::tcp_stream stream_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: social-load RUVO_ROOMS SOCIAL_PEER [REQUESTS]\n");
        return 2;
    }
    // REQUESTS defaults to 2000.
    const int requests = argc > 3 ? std::atoi(argv[3]) : 2000;
    // Both servers take turns in short rounds, so that both see the same load of the machine.
    constexpr int kRounds = 20;
    // One directory per process id, so runs side by side don't share a database. It is removed at
    // the end whether the run succeeds or throws.
    const auto dir = std::filesystem::temp_directory_path() / ("ruvo-social-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "rooms.db").string();
    int status = 0;
    try {
        seed(db);
        test::RoomsProcess server(argv[1], {{"--dev", "--db", db}, std::nullopt});
        Client rooms("ruvo-rooms", server);
        // warm only collects throwaway timings; it is never reported.
        Timing warm;
        // The first request makes the user's profile, which the peer only reads.
        for (int i = 0; i < 20; ++i) rooms.run("/v1/film", 1, warm), rooms.run("/v1/feed", 1, warm);
        // Started only after ruvo-rooms' warm-up, so the database it opens already holds the
        // profile.
        test::RoomsProcess peer_process(argv[2], {{"--db", db}, std::nullopt});
        Client peer("social-peer", peer_process);
        for (int i = 0; i < 20; ++i) peer.run("/v1/film", 1, warm), peer.run("/v1/feed", 1, warm);

        std::printf("user: %d diary entries, %d friends with %d entries each\n", kEntries, kFriends, kFriendEntries);
        std::printf("load average before: %s\n", load_average().c_str());
        // For each target the servers alternate batches. With 2000 requests that is 20 rounds,
        // each of 100 requests to ruvo-rooms and then 100 to the peer.
        for (const std::string target : {"/v1/film", "/v1/feed"}) {
            Timing of_rooms, of_peer;
            for (int round = 0; round < kRounds; ++round) {
                rooms.run(target, requests / kRounds, of_rooms);
                peer.run(target, requests / kRounds, of_peer);
            }
            report(target + " ruvo-rooms", of_rooms);
            report(target + " social-peer", of_peer);
        }
        std::printf("load average after: %s\n", load_average().c_str());
        std::printf("rss_kib ruvo-rooms=%zu social-peer=%zu\n", server.rss_kib(), peer_process.rss_kib());

        // The filled account is made through ruvo-rooms' API only, after the comparison has been
        // timed.
        fill_account(server.port(), "dev:max:Max");
        Timing filled;
        // Five untimed requests come first, then max(1, requests / 10) timed ones: 200 with the
        // default.
        rooms.run("/v1/film", 5, warm, "dev:max:Max");
        rooms.run("/v1/film", std::max(1, requests / 10), filled, "dev:max:Max");
        report("/v1/film of a filled account", filled);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "social-load: %s\n", e.what());
        status = 1;
    }
    // Runs after the try block, so the seeded database is deleted on failure too.
    std::filesystem::remove_all(dir);
    return status;
}
