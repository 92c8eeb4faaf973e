/*
 * Exercises Storage through its public calls, against either a file in a temporary directory or an
 * in-memory SQLite database: records surviving a reopen, playback versions that only move forward,
 * batched saves, deleting a user and what goes with them, counting a host's rooms, checks on the
 * schema version, and how failures are reported. Some tests reach past Storage with a second raw
 * sqlite3 connection to the same file to rewrite the schema or user_version, or to rename a table,
 * and then watch how Storage reacts. Those tests need a file, because ":memory:" belongs to a
 * single connection.
 */
#include "storage.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ruvo::rooms {
namespace {

using test::TempDir;

// A failed open is recorded with EXPECT rather than ASSERT, because ASSERT can only return from a
// void function; the caller then gets nullptr.
std::unique_ptr<Storage> open_or_fail(const std::string& path) {
    auto storage = Storage::open(path);
    EXPECT_TRUE(storage) << storage.error();
    return storage ? std::move(storage).value() : nullptr;
}

// Renames a table behind the server's back, so that every statement on it fails.
void break_table(const std::string& db, const std::string& table) {
    sqlite3* raw = nullptr;
    // Inside this void helper, a failing ASSERT returns from the helper only, not from the test
    // that called it.
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(raw, ("ALTER TABLE " + table + " RENAME TO gone_" + table).c_str(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
}

// The inner scope destroys the first Storage before the second open, so everything read back has
// come from the file.
TEST(Storage, RecordsSurviveReopening) {
    TempDir dir;
    const auto db = dir.file("rooms.db");
    {
        auto s = open_or_fail(db);
        s->ensure_user("u1", "Ana", 1000);
        ASSERT_TRUE(s->insert_room({"ABCD2345", "Sala", "public", "group", "u1", 1000}));
        ASSERT_TRUE(s->save_playback("ABCD2345", 7, R"({"paused":true})"));
        s->insert_report("ABCD2345", "u2", "spam", 1200);
        s->store_user_image("u1", "avatar", std::string(32, 'a'), "image/png", "\x89PNG", 1300);
    }
    auto s = open_or_fail(db);
    auto room = s->find_room("ABCD2345");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->title, "Sala");
    EXPECT_EQ(room->visibility, "public");
    EXPECT_EQ(room->mode, "group");
    EXPECT_EQ(room->host_uid, "u1");
    auto playback = s->load_playback("ABCD2345");
    ASSERT_TRUE(playback);
    EXPECT_EQ(playback->version, 7);
    EXPECT_EQ(playback->state_json, R"({"paused":true})");
    EXPECT_EQ(s->report_count("ABCD2345"), 1);
    EXPECT_EQ(s->find_user("u1")->avatar_image, std::string(32, 'a'));
    EXPECT_EQ(s->find_image(std::string(32, 'a'))->bytes, "\x89PNG");
}

TEST(Storage, PlaybackNeverGoesBackToAnOlderVersion) {
    auto s = open_or_fail(":memory:");
    ASSERT_TRUE(s->insert_room({"ROOM2345", "t", "public", "group", "u", 1}));
    EXPECT_FALSE(s->load_playback("ROOM2345"));
    ASSERT_TRUE(s->save_playback("ROOM2345", 5, "five"));
    // The older version is still accepted as a call, yet version 5's state stays in place.
    ASSERT_TRUE(s->save_playback("ROOM2345", 3, "three"));
    EXPECT_EQ(s->load_playback("ROOM2345")->state_json, "five");
    // An equal version replaces the state: only strictly older versions are dropped.
    ASSERT_TRUE(s->save_playback("ROOM2345", 5, "five again"));
    EXPECT_EQ(s->load_playback("ROOM2345")->state_json, "five again");
}

// The live rooms' states are written many at a time, in one transaction; each keeps its own rules.
TEST(Storage, PlaybacksSavedTogetherEachKeepTheirOwnRules) {
    auto s = open_or_fail(":memory:");
    ASSERT_TRUE(s->insert_room({"ROOM2345", "t", "public", "group", "u", 1}));
    ASSERT_TRUE(s->insert_room({"ROOM3456", "t", "public", "group", "u", 1}));
    ASSERT_TRUE(s->save_playback("ROOM3456", 9, "nine"));
    const std::vector<PlaybackSave> saves{
        {"ROOM2345", 4, "four"},
        {"ROOM3456", 8, "eight"},  // older than what is kept
        {"NONE2345", 1, "{}"},     // no such room
    };
    // The batch as a whole succeeds even though one entry is older than what is kept and one names
    // no room; each entry is judged on its own.
    ASSERT_TRUE(s->save_playbacks(saves));
    EXPECT_EQ(s->load_playback("ROOM2345")->state_json, "four");
    EXPECT_EQ(s->load_playback("ROOM3456")->state_json, "nine");
    EXPECT_FALSE(s->load_playback("NONE2345"));
}

TEST(Storage, PlaybackOfARoomThatIsGoneIsNotKept) {
    auto s = open_or_fail(":memory:");
    // Saving for a missing room reports success but stores nothing.
    EXPECT_TRUE(s->save_playback("NONE2345", 1, "{}"));
    EXPECT_FALSE(s->load_playback("NONE2345"));
}

TEST(Storage, FirstSightingNamesTheUserAndLaterOnesDoNotRename) {
    auto s = open_or_fail(":memory:");
    EXPECT_EQ(s->ensure_user("u1", "Ana", 1).name, "Ana");
    // The second sighting returns the stored record, so the first name is kept.
    EXPECT_EQ(s->ensure_user("u1", "Other", 2).name, "Ana");
}

TEST(Storage, DeletingAUserTakesTheirRoomsReportsAndUnsharedImages) {
    auto s = open_or_fail(":memory:");
    s->ensure_user("gone", "G", 1);
    s->ensure_user("stays", "S", 1);
    ASSERT_TRUE(s->insert_room({"GONE2345", "t", "public", "group", "gone", 1}));
    ASSERT_TRUE(s->insert_room({"STAY2345", "t", "public", "group", "stays", 1}));
    s->save_playback("GONE2345", 1, "{}");
    s->insert_report("GONE2345", "stays", "r", 1);
    s->insert_report("STAY2345", "gone", "r", 1);
    const std::string shared(32, 'b'), own(32, 'c');
    s->store_user_image("gone", "avatar", shared, "image/png", "x", 1);
    s->store_user_image("stays", "avatar", shared, "image/png", "x", 1);
    s->store_user_image("gone", "banner", own, "image/gif", "y", 1);

    // delete_user answers the codes of the rooms the user hosted, which here is one.
    EXPECT_EQ(s->delete_user("gone"), std::vector<std::string>{"GONE2345"});

    EXPECT_FALSE(s->find_user("gone"));
    EXPECT_FALSE(s->find_room("GONE2345"));
    EXPECT_FALSE(s->load_playback("GONE2345"));
    EXPECT_EQ(s->report_count("GONE2345"), 0);
    // Reports the deleted user made on someone else's room go as well, not only the reports on
    // their own room.
    EXPECT_EQ(s->report_count("STAY2345"), 0);
    EXPECT_TRUE(s->find_room("STAY2345"));
    // The shared image stays because another user still holds it, while the image only "gone" held
    // is removed.
    EXPECT_TRUE(s->find_image(shared));
    EXPECT_FALSE(s->find_image(own));
}

TEST(Storage, CountsRoomsCreatedSinceAnInstant) {
    auto s = open_or_fail(":memory:");
    ASSERT_TRUE(s->insert_room({"AAAA2345", "t", "public", "group", "u", 100}));
    ASSERT_TRUE(s->insert_room({"BBBB2345", "t", "public", "group", "u", 200}));
    // A duplicate code is refused whoever hosts it, so "v" ends up with no rooms at all.
    EXPECT_FALSE(s->insert_room({"BBBB2345", "t", "public", "group", "v", 300}));
    // Only the room created at 200 falls after 150; from 0, both of u's rooms count.
    EXPECT_EQ(s->rooms_created_since("u", 150), 1);
    EXPECT_EQ(s->rooms_created_since("u", 0), 2);
    EXPECT_EQ(s->rooms_created_since("v", 0), 0);
}

TEST(Storage, RefusesADatabaseFromANewerProgram) {
    TempDir dir;
    const auto db = dir.file("newer.db");
    { auto s = open_or_fail(db); }
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        // A user_version above anything the program knows must make open fail with a message that
        // mentions "newer".
        sqlite3_exec(raw, "PRAGMA user_version = 999", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    const auto refused = Storage::open(db);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("newer"), std::string::npos);
}

// A diary written before the film figures were kept gets them counted when the database is opened.
TEST(Storage, AnOlderDiaryGetsItsFiguresCountedOnOpening) {
    TempDir dir;
    const auto db = dir.file("older.db");
    { auto s = open_or_fail(db); }
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        // Back to the schema before: no kept figures, the diary's rows written without triggers, and
        // none of the steps after.
        ASSERT_EQ(sqlite3_exec(raw, R"sql(
            DROP TRIGGER diary_counted; DROP TRIGGER diary_uncounted; DROP TRIGGER diary_recounted;
            DROP TABLE film_figures; DROP TABLE diary_titles;
            CREATE INDEX diary_figures ON diary (uid, title_key, rating, together);
            CREATE INDEX diary_reviews ON diary (uid) WHERE review <> '';
            DROP INDEX images_unchecked; ALTER TABLE images DROP COLUMN checked; DROP TABLE client_ids;
            INSERT INTO diary (id, uid, title_key, title, art, link, room_code, at, rating, review, together) VALUES
              ('e1', 'ana', 'k1', 'A', '', '', '', 1, 8, 'bom', 1),
              ('e2', 'ana', 'k1', 'A', '', '', '', 2, NULL, '', 0),
              ('e3', 'ana', 'k2', 'B', '', '', '', 3, 3, '', 1),
              ('e4', 'bia', 'k1', 'A', '', '', '', 4, NULL, 'ok', 0);
            PRAGMA user_version = 4;)sql",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    auto s = open_or_fail(db);
    std::vector<std::string> rows;
    // transact hands over the raw connection. Both SELECTs append to one vector, film_figures rows
    // first.
    s->transact([&](sqlite3* raw) {
        // A captureless lambda converts to the plain function pointer that sqlite3_exec needs.
        // Each row becomes one string of its columns joined by "|", and returning 0 lets the query
        // go on.
        const auto row = [](void* out, int n, char** values, char**) {
            std::string text;
            for (int i = 0; i < n; ++i) text += std::string(values[i]) + (i + 1 < n ? "|" : "");
            static_cast<std::vector<std::string>*>(out)->push_back(text);
            return 0;
        };
        // Traced from the rows inserted above: ana has 3 sessions (e1, e2, e3), 2 titles (k1, k2),
        // 2 together (e1, e3), 2 rated with a sum of 8 + 3 = 11, and 1 review (e1). bia has one
        // unrated session with a review, which gives 1|1|0|0|0|1.
        ASSERT_EQ(sqlite3_exec(raw, "SELECT * FROM film_figures ORDER BY uid", row, &rows, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(raw, "SELECT * FROM diary_titles ORDER BY uid, title_key", row, &rows, nullptr),
                  SQLITE_OK);
    });
    // uid, sessions, titles, together, rated, rating sum, reviews; then uid, title, sessions.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"ana|3|2|2|2|11|1", "bia|1|1|0|0|0|1", "ana|k1|2", "ana|k2|1", "bia|k1|1"}));
}

// A database the server could only read would refuse every write later, one 500 at a time.
TEST(Storage, RefusesADatabaseItCannotWrite) {
    TempDir dir;
    const auto db = dir.file("read-only.db");
    { auto s = open_or_fail(db); }
    // The file becomes readable by everyone and writable by no one.
    chmod(db.c_str(), 0444);
    // Permissions do not bind root: try as an ordinary user, in a child process.
    const pid_t child = fork();
    if (child == 0) {
        // Only root is switched to uid 65534. Exit code 3 means the switch failed, which the
        // parent names in its message.
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        const auto s = Storage::open(db);
        // _exit skips the child's copy of gtest's teardown. Status 0 means open refused the file
        // with a message containing "read-only"; anything else gives 1.
        _exit(!s && s.error().find("read-only") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opened a read-only database (3: could not drop privileges)";
}

// A database that fails says so: looking a room up is not the same as finding none.
TEST(Storage, FindingARoomReportsAFailingDatabase) {
    TempDir dir;
    const auto db = dir.file("failing.db");
    auto s = open_or_fail(db);
    s->ensure_user("u", "U", 0);
    ASSERT_TRUE(s->insert_room({"ABCD2345", "t", "private", "group", "u", 0}));
    // The rename happens while Storage still holds its own connection, so find_room must throw
    // StorageError instead of answering "no room".
    break_table(db, "rooms");
    EXPECT_THROW(s->find_room("ABCD2345"), StorageError);
}

}  // namespace
}  // namespace ruvo::rooms
