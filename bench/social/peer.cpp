// social-peer: the least a server can do for the film page and the feed, to set ruvo-rooms
// beside. It answers GET /v1/film and GET /v1/feed of the development user named in the
// Bearer credential, one connection at a time on one thread, with the same SQL statements on the
// same schema, each prepared once, and the reply written straight into its text. No
// authentication, rate limits, routing, profile images or failure words: a floor, not a server.
//
//   social-peer --listen 127.0.0.1:0 --db DATABASE   (prints "listening on 127.0.0.1:PORT")

#include "common/json_text.h"

#include <sqlite3.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

// Caps on rows per reply, both bound as ?2 of the entry query: the film page's diary takes the
// newest 200 of the user's own entries, and the feed the newest 60 of the friends' entries.
constexpr int kFilmPageEntries = 200;
constexpr int kFeedItems = 60;

// Holds one read-only SQLite connection and a cache of prepared statements keyed by their exact
// SQL text; the handle and the statements stay open for the life of the process.
class Db {
public:
    explicit Db(const char* path) {
        if (sqlite3_open_v2(path, &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // A negative cache_size counts kibibytes, so -32768 asks for a 32 MiB page cache.
        sqlite3_exec(db_, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    }
    // Prepared on first use, then reset and reused.
    sqlite3_stmt* statement(const std::string& text) {
        // A reference into the map, so a statement prepared here is stored under its text in
        // place; on a failed prepare SQLite leaves the pointer null, so the next call with the
        // same text tries again.
        sqlite3_stmt*& s = prepared_[text];
        if (!s && sqlite3_prepare_v3(db_, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // Each caller gets the statement from its start with no values left from the last use; two
        // callers asking for the same text share one cursor, so one must be done before the other
        // asks.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        return s;
    }
    void exec(const char* text) { sqlite3_exec(db_, text, nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> prepared_;
};

// SQLite's text pointer lasts only until the statement steps or resets, so callers copy what they
// keep. The byte count is read after the text so that it counts the UTF-8 form, and a NULL column
// yields an empty view.
std::string_view column(sqlite3_stmt* s, int i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string_view();
}

void bind_text(sqlite3_stmt* s, int i, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as ids.dump() can be bound
    // and then destroyed.
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void append_text(std::string& out, std::string_view text) {
    ruvo::append_json_text(out, text);
}

// An empty or NULL column becomes JSON null and any other text a string; it is used for optional
// fields such as art, link and handle.
void append_address(std::string& out, std::string_view text) {
    if (text.empty())
        out += "null";
    else
        append_text(out, text);
}

void append_person(std::string& out, std::string_view uid, std::string_view name) {
    out += "{\"name\":";
    append_text(out, name);
    out += ",\"uid\":";
    append_text(out, uid);
    out += '}';
}

// The same statements as the rooms server's: the entries, then their companions in one more.
void append_entries(Db& db, std::string& out, sqlite3_stmt* s, bool with_owner) {
    // Each entry up to its companions, who come after all the entries are read.
    std::vector<std::pair<std::string, std::string>> heads;  // id, text
    // The entry ids as one JSON array of strings, bound as a single parameter that json_each
    // unrolls, so one companion query serves every entry however many there are.
    nlohmann::json ids = nlohmann::json::array();
    // Columns follow kEntryColumns: 0 id, 1 title_key, 2 title, 3 art, 4 link, 5 at, 6 rating, 7
    // review, 8 spoiler, 9 liked, 10 uid, 11 name. Keys go out in alphabetical order, with the
    // optional by object between at and id.
    while (sqlite3_step(s) == SQLITE_ROW) {
        std::string head = "{\"art\":";
        append_address(head, column(s, 3));
        head += ",\"at\":" + std::to_string(sqlite3_column_int64(s, 5));
        if (with_owner) {
            head += ",\"by\":";
            append_person(head, column(s, 10), column(s, 11));
        }
        head += ",\"id\":";
        append_text(head, column(s, 0));
        head += ",\"key\":";
        append_text(head, column(s, 1));
        head += sqlite3_column_int(s, 9) ? ",\"liked\":true,\"link\":" : ",\"liked\":false,\"link\":";
        append_address(head, column(s, 4));
        head += ",\"rating\":";
        if (sqlite3_column_type(s, 6) == SQLITE_NULL) {
            head += "null";
        } else {
            // Ratings are stored in half stars: 7 gives 3 and ".5", so 3.5, and 8 gives 4.0.
            const int half_stars = sqlite3_column_int(s, 6);
            head += std::to_string(half_stars / 2) + (half_stars % 2 ? ".5" : ".0");
        }
        head += ",\"review\":";
        append_text(head, column(s, 7));
        head += sqlite3_column_int(s, 8) ? ",\"spoiler\":true,\"title\":" : ",\"spoiler\":false,\"title\":";
        append_text(head, column(s, 2));
        // The head stops inside the open with array; the companions and the closing ]} are added
        // only after every row has been read.
        head += ",\"with\":[";
        ids.push_back(std::string(column(s, 0)));
        heads.emplace_back(std::string(column(s, 0)), std::move(head));
    }
    std::map<std::string, std::string> with;  // id -> its companions' text
    // This is fetched only after the entry rows are read, because it needs all of their ids. ORDER
    // BY entry_id, pos groups each entry's companions in their stored order.
    sqlite3_stmt* c = db.statement(
        "SELECT entry_id, uid, name FROM diary_companions "
        "WHERE entry_id IN (SELECT value FROM json_each(?1)) ORDER BY entry_id, pos");
    bind_text(c, 1, ids.dump());
    while (sqlite3_step(c) == SQLITE_ROW) {
        // operator[] creates an entry's text at its first companion, so commas go only between
        // companions.
        std::string& text = with[std::string(column(c, 0))];
        if (!text.empty()) text += ',';
        append_person(text, column(c, 1), column(c, 2));
    }
    out += '[';
    for (std::size_t i = 0; i < heads.size(); ++i) {
        if (i > 0) out += ',';
        out += heads[i].second;
        // An entry with no companions has no map entry and keeps an empty with array.
        if (const auto found = with.find(heads[i].first); found != with.end()) out += found->second;
        out += "]}";
    }
    out += ']';
}

void append_title(std::string& out, std::string_view key, std::string_view title, std::string_view art,
                  std::string_view link) {
    out += "{\"art\":";
    append_address(out, art);
    out += ",\"key\":";
    append_text(out, key);
    out += ",\"link\":";
    append_address(out, link);
    out += ",\"title\":";
    append_text(out, title);
    out += '}';
}

void append_titles(std::string& out, sqlite3_stmt* s) {
    out += '[';
    // first stays true until a row is written, so commas go only between titles; with no rows the
    // result is [].
    for (bool first = true; sqlite3_step(s) == SQLITE_ROW; first = false) {
        if (!first) out += ',';
        append_title(out, column(s, 0), column(s, 1), column(s, 2), column(s, 3));
    }
    out += ']';
}

constexpr const char* kEntryColumns =
    "SELECT d.id, d.title_key, d.title, d.art, d.link, d.at, d.rating, d.review, d.spoiler, d.liked, d.uid, u.name "
    "FROM diary d JOIN users u ON u.uid = d.uid ";

// Builds one object from the profile fields, the stats if the user has a film_figures row, then
// the watchlist, favorites, lists and newest diary entries. Each optional part ends in a comma so
// the next key can follow it; a user with neither row starts at "watchlist".
std::string film_page(Db& db, const std::string& uid) {
    std::string out = "{";
    sqlite3_stmt* p = db.statement(
        "SELECT u.uid, u.name, u.avatar_image, u.banner_image, p.friend_code, p.handle, p.bio, "
        "p.avatar_pos, p.banner_pos FROM users u JOIN profiles p ON p.uid = u.uid WHERE u.uid = ?1");
    bind_text(p, 1, uid);
    // An unknown uid, including the empty one from a missing credential, skips the profile fields.
    // bio goes through append_text and so becomes "" when NULL, while handle becomes null.
    if (sqlite3_step(p) == SQLITE_ROW) {
        out += "\"bio\":";
        append_text(out, column(p, 6));
        out += ",\"handle\":";
        append_address(out, column(p, 5));
        out += ",\"name\":";
        append_text(out, column(p, 1));
        out += ",\"uid\":";
        append_text(out, column(p, 0));
        out += ',';
    }
    sqlite3_stmt* f =
        db.statement("SELECT sessions, titles, together, reviews, rating_sum, rated FROM film_figures WHERE uid = ?1");
    bind_text(f, 1, uid);
    if (sqlite3_step(f) == SQLITE_ROW) {
        const auto rated = sqlite3_column_int64(f, 5);
        // rating_sum is in half stars: a sum of 45 over 5 rated entries gives 45 / 2 / 5 = 4.5,
        // which std::to_string writes as 4.500000. With no rated entries the average is 0.
        const double average = rated ? static_cast<double>(sqlite3_column_int64(f, 4)) / 2.0 / rated : 0;
        out += "\"stats\":{\"avgRating\":" + std::to_string(average) +
               ",\"reviews\":" + std::to_string(sqlite3_column_int64(f, 3)) +
               ",\"sessions\":" + std::to_string(sqlite3_column_int64(f, 0)) +
               ",\"titles\":" + std::to_string(sqlite3_column_int64(f, 1)) +
               ",\"together\":" + std::to_string(sqlite3_column_int64(f, 2)) + "},";
    }
    out += "\"watchlist\":";
    sqlite3_stmt* w = db.statement(
        "SELECT title_key, title, art, link FROM watchlist WHERE uid = ?1 ORDER BY added_at DESC, rowid DESC");
    bind_text(w, 1, uid);
    append_titles(out, w);
    out += ",\"favorites\":";
    sqlite3_stmt* fav = db.statement("SELECT title_key, title, art, link FROM favorites WHERE uid = ?1 ORDER BY pos");
    bind_text(fav, 1, uid);
    append_titles(out, fav);
    out += ",\"lists\":[";
    sqlite3_stmt* l = db.statement("SELECT id, title, note, items FROM lists WHERE uid = ?1 ORDER BY seq DESC");
    bind_text(l, 1, uid);
    for (bool first = true; sqlite3_step(l) == SQLITE_ROW; first = false) {
        out += first ? "{\"id\":" : ",{\"id\":";
        append_text(out, column(l, 0));
        out += ",\"items\":[";
        // A list keeps its titles as one JSON array of [key, title, art, link].
        const auto items = nlohmann::json::parse(column(l, 3), nullptr, false);
        for (std::size_t i = 0; items.is_array() && i < items.size(); ++i) {
            const auto& t = items[i];
            if (i > 0) out += ',';
            append_title(out, t[0].get_ref<const std::string&>(), t[1].get_ref<const std::string&>(),
                         t[2].get_ref<const std::string&>(), t[3].get_ref<const std::string&>());
        }
        out += "],\"note\":";
        append_text(out, column(l, 2));
        out += ",\"title\":";
        append_text(out, column(l, 1));
        out += '}';
    }
    out += "],\"diary\":";
    sqlite3_stmt* d =
        db.statement(std::string(kEntryColumns) + "WHERE d.uid = ?1 ORDER BY d.at DESC, d.rowid DESC LIMIT ?2");
    bind_text(d, 1, uid);
    sqlite3_bind_int(d, 2, kFilmPageEntries);
    // Entries on one's own page carry no by object.
    append_entries(db, out, d, false);
    out += '}';
    return out;
}

std::string feed(Db& db, const std::string& uid) {
    std::string out = "{\"items\":";
    // Entries by anyone listed as the user's friend in friends, newest first, each with its author
    // as by.
    sqlite3_stmt* s = db.statement(std::string(kEntryColumns) +
                                   "WHERE d.uid IN (SELECT friend_uid FROM friends WHERE uid = ?1) "
                                   "ORDER BY d.at DESC, d.rowid DESC LIMIT ?2");
    bind_text(s, 1, uid);
    sqlite3_bind_int(s, 2, kFeedItems);
    append_entries(db, out, s, true);
    out += '}';
    return out;
}

// "Bearer dev:ana:Ana" is the user "dev-ana".
std::string dev_uid(std::string_view authorization) {
    // For the example, start is 7 and the next colon after index 11 is at 14, so the 3 bytes "ana"
    // are taken. Without "dev:" the uid is empty and matches no rows. With no colon after the
    // name, end is npos and substr takes the rest of the header.
    const auto start = authorization.find("dev:");
    if (start == std::string_view::npos) return {};
    const auto end = authorization.find(':', start + 4);
    return "dev-" + std::string(authorization.substr(start + 4, end - start - 4));
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly four arguments are required; only the fourth, the database path, is read.
    if (argc != 5) {
        std::fprintf(stderr, "usage: social-peer --listen 127.0.0.1:0 --db DATABASE\n");
        return 2;
    }
    Db db(argv[4]);
    boost::asio::io_context ioc;
    // Port 0 lets the system pick a free port, which is printed so that a caller can read it from
    // stderr.
    tcp::acceptor acceptor(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    std::fprintf(stderr, "social-peer: listening on 127.0.0.1:%u\n", acceptor.local_endpoint().port());
    for (;;) {
        tcp::socket socket = acceptor.accept();
        // The buffer lasts for the whole connection because one read can take bytes beyond one
        // request that belong to the next.
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        for (;;) {
            http::request<http::empty_body> req;
            http::read(socket, buffer, req, ec);
            if (ec) break;
            // A missing Authorization header reads as an empty value and so gives an empty uid.
            const std::string uid = dev_uid(req[http::field::authorization]);
            http::response<http::string_body> res(http::status::ok, req.version());
            res.set(http::field::content_type, "application/json");
            res.keep_alive(req.keep_alive());
            try {
                // One read transaction, as the rooms server reads the page in one.
                db.exec("BEGIN");
                // The target is compared whole, so a target with a query string also gets 404; a
                // 404 still opens and commits the transaction.
                if (req.target() == std::string_view("/v1/film"))
                    res.body() = film_page(db, uid);
                else if (req.target() == std::string_view("/v1/feed"))
                    res.body() = feed(db, uid);
                else
                    res.result(http::status::not_found);
                db.exec("COMMIT");
            } catch (const std::exception& e) {
                // Any exception thrown while preparing or reading rolls back and answers 500, with
                // the message as the body.
                db.exec("ROLLBACK");
                res.result(http::status::internal_server_error);
                res.body() = e.what();
            }
            // prepare_payload sets Content-Length from the body.
            res.prepare_payload();
            http::write(socket, res, ec);
            // The socket closes when it goes out of scope, and only then is the next connection
            // accepted, so connections are served strictly one after another.
            if (ec || !req.keep_alive()) break;
        }
    }
}
