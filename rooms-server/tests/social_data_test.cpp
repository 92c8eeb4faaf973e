// What the social records leave in the database: nothing of a deleted account, anywhere, and
// no query of the social paths that reads a whole table.

#include "social_client.h"
#include "sqlite.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// A fourth user outside the friendships, who only receives a pending request from Ana.
const Headers dan = bearer("dev:dan:Dan");

// A catalogue item with null art and link; for example title("w1") has the title "Filme w1".
json title(const std::string& key) {
    return {{"key", key}, {"title", "Filme " + key}, {"art", nullptr}, {"link", nullptr}};
}

// Ana with one of everything: friends, requests both ways, invitations both ways and into her
// room, diary entries with companions and in others' entries, watchlist, favourites, lists.
// Answers the ids of her records.
std::vector<std::string> give_ana_everything(unsigned short port) {
    befriend(port, ana, bia);
    befriend(port, ana, cai);
    // Bia and Caio are friends too, so one friendship must survive Ana's deletion.
    befriend(port, bia, cai);
    // Left unanswered, so Dan holds an incoming request from Ana.
    post_ok(port, "/v1/friends", ana, {{"uid", me(port, dan)["uid"]}});
    post_ok(port, "/v1/me/profile", ana,
            {{"handle", "ana.s"}, {"avatarPos", {{"x", 1}, {"y", 2}, {"z", 1}, {"ar", 1}}}});
    const std::string ana_room = new_room(port, ana, "Sala da Ana");
    const std::string bia_room = new_room(port, bia, "Sala da Bia");
    // Covers an invitation Ana sends, one she receives, and one between others (Bia to Caio) that
    // names Ana's room.
    post_ok(port, "/v1/invites", ana, {{"to", "dev-bia"}, {"room", bia_room}});
    post_ok(port, "/v1/invites", bia, {{"to", "dev-ana"}, {"room", bia_room}});
    post_ok(port, "/v1/invites", bia, {{"to", "dev-cai"}, {"room", ana_room}});
    // Ana's entry names Bia; Bia's and Caio's entries name Ana, so deletion must also reach
    // companion rows inside other users' entries.
    const json mine =
        post_ok(port, "/v1/diary", ana,
                {{"key", "a1"}, {"title", "A"}, {"with", {{{"uid", "dev-bia"}, {"name", "Bia"}}}}})["entry"];
    post_ok(port, "/v1/diary/" + mine["id"].get<std::string>(), ana, {{"rating", 4}, {"review", "bom"}});
    post_ok(port, "/v1/diary", bia, {{"key", "b1"}, {"title", "B"}, {"with", {{{"uid", "dev-ana"}, {"name", "Ana"}}}}});
    post_ok(port, "/v1/diary", cai,
            {{"key", "c1"},
             {"title", "C"},
             {"with", {{{"uid", "dev-ana"}, {"name", "Ana"}}, {{"uid", "dev-bia"}, {"name", "Bia"}}}}});
    post_ok(port, "/v1/watchlist", ana, {{"item", title("w1")}, {"on", true}});
    post_ok(port, "/v1/favorites", ana, {{"items", {title("f1")}}});
    const json lists =
        post_ok(port, "/v1/lists", ana, {{"list", {{"id", ""}, {"title", "L"}, {"items", {title("l1")}}}}});
    // Bia's only invitation is Ana's, so it is the first in her /v1/me.
    const std::string invite = me(port, bia)["invites"][0]["id"];
    // The caller searches these as substrings of every row: Ana's uid, her diary entry id, her
    // list id, the invitation she sent and her room code.
    return {"dev-ana", mine["id"], lists["lists"][0]["id"], invite, ana_room};
}

// Every row of every table, its values joined as text.
std::vector<std::string> all_rows(Storage& storage) {
    std::vector<std::string> rows;
    storage.transact([&](sqlite3* db) {
        std::vector<std::string> tables;
        sql::Statement t(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (t.step()) tables.push_back(t.text(0));
        for (const std::string& table : tables) {
            // Callback for sqlite3_exec: appends each column followed by '|', NULL as empty text,
            // and pushes the joined row into the vector passed as its context.
            const auto row = [](void* out, int n, char** values, char**) {
                std::string text;
                for (int i = 0; i < n; ++i) text += std::string(values[i] ? values[i] : "") + "|";
                static_cast<std::vector<std::string>*>(out)->push_back(text);
                return 0;
            };
            // The table name comes first as a literal column, so each row's text starts with its
            // table, which labels failure output.
            const std::string select = "SELECT '" + table + "', * FROM \"" + table + "\"";
            // ASSERT returns only from the lambda, so a failing table stops the rest of the walk
            // but all_rows still answers the rows gathered so far.
            ASSERT_EQ(sqlite3_exec(db, select.c_str(), row, &rows, nullptr), SQLITE_OK) << table;
        }
    });
    return rows;
}

// Substring match, so an id counts wherever it appears, in any column or inside a longer value.
std::vector<std::string> rows_holding(const std::vector<std::string>& rows, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& row : rows) {
        if (row.find(text) != std::string::npos) out.push_back(row);
    }
    return out;
}

TEST(AccountDeletion, LeavesNothingOfTheUserInAnyTableNorInOthersViews) {
    TestServer server;
    const auto port = server.port();
    const std::vector<std::string> ids = give_ana_everything(port);
    // Each id must first be found somewhere, or its absence after deletion would prove nothing.
    for (const std::string& id : ids) ASSERT_FALSE(rows_holding(all_rows(server.storage()), id).empty()) << id;

    ASSERT_EQ(post(port, "/v1/me/delete", ana, "{}").status, 200u);
    const auto rows = all_rows(server.storage());
    for (const std::string& id : ids) {
        // Comparing with an empty vector prints the leftover rows when the check fails.
        EXPECT_EQ(rows_holding(rows, id), std::vector<std::string>()) << id;
    }

    const json bia_me = me(port, bia);
    EXPECT_EQ(uids(bia_me["friends"]), json({"dev-cai"}));
    EXPECT_EQ(bia_me["invites"], json::array());
    EXPECT_EQ(me(port, cai)["invites"], json::array()) << "the invitation into Ana's room";
    EXPECT_EQ(me(port, dan)["requests"], json::array());
    // Bia's feed held Ana's entry and Caio's; only Caio's remains, and its companion list has lost
    // Ana but kept Bia.
    EXPECT_EQ(get_json(port, "/v1/feed", bia)["items"].size(), 1u) << "Caio's entry only";
    EXPECT_EQ(get_json(port, "/v1/feed", bia)["items"][0]["with"], json::parse(R"([{"uid":"dev-bia","name":"Bia"}])"));
    const json bia_page = get_json(port, "/v1/film", bia);
    // Bia's own entry stays but drops Ana as companion, so Bia's together count falls to 0, while
    // Caio's entry, shared with Bia, keeps his at 1.
    EXPECT_EQ(bia_page["diary"][0]["with"], json::array());
    EXPECT_EQ(bia_page["stats"]["together"], 0);
    EXPECT_EQ(get_json(port, "/v1/film", cai)["stats"]["together"], 1) << "still watched with Bia";
    EXPECT_EQ(post_ok(port, "/v1/users", bia, {{"uids", {"dev-ana"}}})["users"], json::array());
    // Ana's page is now refused to Bia as not a friend.
    EXPECT_EQ(get_json(port, "/v1/film?uid=dev-ana", bia, 403), json({{"error", "not-friend"}}));
}

// Collects the text of every statement run on the connection while it lives.
class StatementLog {
public:
    explicit StatementLog(Storage& storage) : storage_(storage) {
        // Registers record as the statement trace with this as context; the destructor clears the
        // trace, so record is never called after the log is gone.
        storage_.transact([&](sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::record, this); });
    }
    ~StatementLog() {
        storage_.transact([&](sqlite3* db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); });
    }
    // Answers a copy taken under the lock, so the caller can read it while statements keep
    // arriving.
    std::set<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    static int record(unsigned, void* self, void* statement, void*) {
        auto* log = static_cast<StatementLog*>(self);
        std::lock_guard lock(log->mutex_);
        // sqlite3_sql gives the text as prepared, with parameter placeholders rather than bound
        // values, so the set keeps one entry per distinct query.
        log->texts_.insert(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        return 0;
    }
    Storage& storage_;
    // Guards texts_ between record, which runs wherever a statement executes, and texts().
    std::mutex mutex_;
    std::set<std::string> texts_;
};

TEST(SocialQueries, NoneReadsAWholeTable) {
    TestServer server;
    const auto port = server.port();
    std::set<std::string> texts;
    {
        // Scoped so the trace is removed before plans are examined, which keeps the EXPLAIN
        // statements below out of the log.
        StatementLog log(server.storage());
        give_ana_everything(port);
        for (const Headers& who : {ana, bia, cai}) {
            me(port, who);
            get_json(port, "/v1/film", who);
            get_json(port, "/v1/feed", who);
        }
        get_json(port, "/v1/film?uid=dev-ana", bia);
        post_ok(port, "/v1/users", bia, {{"uids", {"dev-ana", "dev-cai"}}});
        post_ok(port, "/v1/watchlist", ana, {{"item", title("w1")}, {"on", false}});
        const std::string entry = get_json(port, "/v1/film", ana)["diary"][0]["id"];
        post_ok(port, "/v1/diary/" + entry + "/remove", ana, json::object());
        post_ok(port, "/v1/friends/dev-cai/remove", ana, json::object());
        ASSERT_EQ(post(port, "/v1/me/delete", ana, "{}").status, 200u);
        texts = log.texts();
    }
    // A statement counts as social if it names one of these tables as a whole word.
    const std::regex social_table(
        R"(\b(profiles|friends|friend_requests|invites|diary|diary_companions|watchlist|favorites|lists)\b)");
    // A whole table, or the whole of one of its indexes.
    const std::regex whole_table(R"(^SCAN \w+( USING (COVERING )?INDEX \w+)?$)");
    int checked = 0;
    server.storage().transact([&](sqlite3* db) {
        for (const std::string& text : texts) {
            // INSERT statements are skipped, since they do not read a table.
            if (!std::regex_search(text, social_table) || text.starts_with("INSERT")) continue;
            ++checked;
            // Each logged text is planned again on the same database; column 3 of EXPLAIN QUERY
            // PLAN is the detail text.
            sql::Statement plan(db, "EXPLAIN QUERY PLAN " + text);
            while (plan.step()) {
                const std::string detail = plan.text(3);
                // Matches details such as "SCAN diary" or "SCAN diary USING COVERING INDEX i", but
                // not "SEARCH ..." lines, nor "SCAN CONSTANT ROW", whose extra word breaks the
                // anchored pattern.
                EXPECT_FALSE(std::regex_search(detail, whole_table)) << detail << " in " << text;
            }
        }
    });
    // Makes sure enough statements were traced and checked for the test not to pass vacuously.
    EXPECT_GT(checked, 30);
}

}  // namespace
}  // namespace ruvo::rooms::test
