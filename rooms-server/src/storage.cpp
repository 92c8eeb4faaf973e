/*
 * Keeps the rooms server's records in one SQLite connection in WAL mode. open brings the schema to
 * the newest version, running each pending migration in its own transaction, then remakes old
 * stored images inside one more transaction, and only then hands out a Storage. The query members
 * take the one mutex for their whole work and prepare their statements afresh; writes spanning
 * several tables run in one Transaction, so a failure leaves none of them. load_playback and
 * save_playbacks turn a StorageError into none or false; the other members let it through.
 */
#include "storage.h"

#include "common/json_text.h"
#include "image_owners.h"
#include "social/schema.h"
#include "social/social_store.h"
#include "sqlite.h"
#include "stored_image_checks.h"

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <array>

namespace ruvo::rooms {

namespace {

// Each entry moves the schema from version i to i + 1. Append, never edit a shipped one.
constexpr std::array kMigrations = {
    R"sql(
CREATE TABLE users (
  uid TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  avatar_image TEXT NOT NULL DEFAULT '',
  banner_image TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE rooms (
  code TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  visibility TEXT NOT NULL,
  mode TEXT NOT NULL,
  host_uid TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX rooms_by_host ON rooms (host_uid, created_at);
CREATE TABLE reports (
  id INTEGER PRIMARY KEY,
  room_code TEXT NOT NULL,
  reporter_uid TEXT NOT NULL,
  reason TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX reports_by_room ON reports (room_code);
CREATE INDEX reports_by_reporter ON reports (reporter_uid);
CREATE TABLE images (
  id TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  bytes BLOB NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE image_owners (
  image_id TEXT NOT NULL,
  uid TEXT NOT NULL,
  PRIMARY KEY (image_id, uid)
);
CREATE INDEX image_owners_by_uid ON image_owners (uid);
CREATE TABLE playback (
  room_code TEXT PRIMARY KEY,
  version INTEGER NOT NULL,
  state TEXT NOT NULL
);
)sql",
    social::kProfilesAndFriendsSchema,
    social::kInvitesAndFilmSchema,
    social::kFilmFiguresSchema,
    social::kFilmFiguresKeptSchema,
    // Whether an image passed today's checks of an upload; those stored before are checked at
    // the next start (stored_image_checks.h).
    R"sql(
ALTER TABLE images ADD COLUMN checked INTEGER NOT NULL DEFAULT 0;
CREATE INDEX images_unchecked ON images (id) WHERE checked = 0;
)sql",
    // The owners of the latest clientIds of each user (room/stored_client_ids.h), rows in the
    // order they were claimed.
    R"sql(
CREATE TABLE client_ids (
  seq INTEGER PRIMARY KEY,
  client_id TEXT NOT NULL UNIQUE,
  uid TEXT NOT NULL
);
CREATE INDEX client_ids_by_user ON client_ids (uid, seq);
)sql",
    // Every stored image is made over into the copy an upload stores today, at the next start
    // (stored_image_checks.h).
    "UPDATE images SET checked = 0;",
};

int schema_version(sqlite3* db) {
    sql::Statement s(db, "PRAGMA user_version");
    s.step();
    return static_cast<int>(s.integer(0));
}

// With kMigrations holding eight entries, a file at version 5 runs entries 5, 6 and 7 and ends at
// 8; a file at 9 is refused rather than touched.
void migrate(sqlite3* db) {
    const int from = schema_version(db);
    if (from > static_cast<int>(kMigrations.size())) {
        throw StorageError("database schema " + std::to_string(from) + " is newer than this program");
    }
    for (int v = from; v < static_cast<int>(kMigrations.size()); ++v) {
        // Each step and its new version commit together, so a failing step leaves the file at the
        // last whole version and the next open resumes there.
        sql::Transaction tx(db);
        sql::exec(db, kMigrations[static_cast<std::size_t>(v)]);
        sql::exec(db, ("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
        tx.commit();
    }
}

RoomRecord read_room(const sql::Statement& s) {
    return {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.integer(5)};
}

}  // namespace

Result<std::unique_ptr<Storage>> Storage::open(const std::string& path) {
    using Opened = Result<std::unique_ptr<Storage>>;
    sqlite3* db = nullptr;
    // FULLMUTEX lets the connection be used from several threads; mutex_ on top of it also keeps a
    // statement and its sqlite3_changes together.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails, so it is closed here too; a null
        // handle means it could not be allocated.
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return Opened::failure(std::move(why));
    }
    // A file SQLite could only open for reading is refused here rather than on the first write.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        return Opened::failure("the database is read-only");
    }
    try {
        // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(db, 5000);
        sql::exec(db, "PRAGMA journal_mode = WAL");
        // Every acknowledged write survives a crash of the machine, not only of the process.
        sql::exec(db, "PRAGMA synchronous = FULL");
        // Film pages and feeds read many rows of a few users; keep their pages in memory (32 MiB).
        sql::exec(db, "PRAGMA cache_size = -32768");
        // Migrations come first, as the image checks read the checked column that a migration
        // adds.
        migrate(db);
        // check_stored_images expects a transaction, and this one lands the whole make-over of
        // images or none of it.
        sql::Transaction tx(db);
        check_stored_images(db);
        tx.commit();
    } catch (const StorageError& e) {
        sqlite3_close(db);
        return Opened::failure(e.what());
    }
    return std::unique_ptr<Storage>(new Storage(db));
}

Storage::Storage(sqlite3* db) : db_(db) {}

Storage::~Storage() {
    sqlite3_close(db_);
}

std::optional<RoomRecord> Storage::find_room(const std::string& code) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_,
                     "SELECT code, title, visibility, mode, host_uid, created_at FROM rooms "
                     "WHERE code = ?1");
    s.bind(1, code);
    if (!s.step()) return std::nullopt;
    return read_room(s);
}

std::optional<StoredPlayback> Storage::load_playback(const std::string& code) noexcept {
    try {
        std::lock_guard lock(mutex_);
        sql::Statement s(db_, "SELECT version, state FROM playback WHERE room_code = ?1");
        s.bind(1, code);
        if (!s.step()) return std::nullopt;
        return StoredPlayback{s.integer(0), s.text(1)};
    } catch (const StorageError&) {
        return std::nullopt;
    }
}

bool Storage::save_playback(const std::string& code, std::int64_t version, const std::string& state_json) noexcept {
    const PlaybackSave save{code, version, state_json};
    // One save goes through the batch path as a span of one element.
    return save_playbacks({&save, 1});
}

bool Storage::save_playbacks(std::span<const PlaybackSave> saves) noexcept {
    try {
        std::lock_guard lock(mutex_);
        // Any throw below leaves tx uncommitted, and its destructor rolls back every save of the
        // batch.
        sql::Transaction tx(db_);
        // A save that arrives after its room was deleted finds no room and writes nothing.
        sql::Statement s(db_,
                         "INSERT INTO playback (room_code, version, state) "
                         "SELECT ?1, ?2, ?3 WHERE EXISTS (SELECT 1 FROM rooms WHERE code = ?1) "
                         "ON CONFLICT (room_code) DO UPDATE SET version = excluded.version, "
                         "state = excluded.state WHERE excluded.version >= playback.version");
        for (const PlaybackSave& save : saves) {
            // A stored row is replaced only when the new version is at least the stored one: with
            // version 7 stored, a save of 6 writes nothing and a save of 7 or 8 replaces it.
            s.bind(1, save.code).bind(2, save.version).bind(3, save.state_json).run();
            // Resetting lets the one prepared statement run again with the next save's values.
            s.reset();
        }
        // An empty span still commits an empty transaction and answers true.
        tx.commit();
        return true;
    } catch (const StorageError&) {
        return false;
    }
}

UserRecord Storage::ensure_user(const std::string& uid, const std::string& name, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    const auto select = [&]() -> std::optional<UserRecord> {
        sql::Statement s(db_, "SELECT uid, name, avatar_image, banner_image FROM users WHERE uid = ?1");
        s.bind(1, uid);
        if (!s.step()) return std::nullopt;
        return UserRecord{s.text(0), s.text(1), s.text(2), s.text(3)};
    };
    // Every request passes here: read first, so that a known user costs no write.
    if (auto user = select()) return *user;
    sql::Statement insert(db_,
                          "INSERT INTO users (uid, name, created_at) VALUES (?1, ?2, ?3) "
                          "ON CONFLICT (uid) DO NOTHING");
    // If a row with this uid exists by now, DO NOTHING leaves it with its name, and the select
    // after it returns that row.
    insert.bind(1, uid).bind(2, name).bind(3, now_ms).run();
    if (auto user = select()) return *user;
    sql::raise(db_, "user vanished");
}

std::optional<UserRecord> Storage::find_user(const std::string& uid) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "SELECT uid, name, avatar_image, banner_image FROM users WHERE uid = ?1");
    s.bind(1, uid);
    if (!s.step()) return std::nullopt;
    return UserRecord{s.text(0), s.text(1), s.text(2), s.text(3)};
}

std::vector<std::string> Storage::delete_user(const std::string& uid) {
    std::lock_guard lock(mutex_);
    sql::Transaction tx(db_);
    std::vector<std::string> codes;
    {
        // The codes are read first, since the deletes below leave no rooms to read them from.
        sql::Statement s(db_, "SELECT code FROM rooms WHERE host_uid = ?1 ORDER BY code");
        s.bind(1, uid);
        while (s.step()) codes.push_back(s.text(0));
    }
    social::erase_user(db_, uid);
    // The order matters: playback and reports of the user's rooms are found through rooms, so they
    // go before the rooms; images go after image_owners, and then every image left without an
    // owner, not only this user's, is deleted.
    for (const char* text : {
             "DELETE FROM playback WHERE room_code IN (SELECT code FROM rooms WHERE host_uid = ?1)",
             "DELETE FROM reports WHERE room_code IN (SELECT code FROM rooms WHERE host_uid = ?1)",
             "DELETE FROM reports WHERE reporter_uid = ?1",
             "DELETE FROM rooms WHERE host_uid = ?1",
             "DELETE FROM client_ids WHERE uid = ?1",
             "DELETE FROM image_owners WHERE uid = ?1",
             "DELETE FROM images WHERE id NOT IN (SELECT image_id FROM image_owners)",
             "DELETE FROM users WHERE uid = ?1",
         }) {
        sql::Statement s(db_, text);
        // Only statements with a parameter are bound; the images statement has none, and binding
        // index 1 there would fail and throw.
        if (std::string_view(text).find("?1") != std::string_view::npos) s.bind(1, uid);
        s.run();
    }
    // One transaction for all of it: a failure anywhere restores every row.
    tx.commit();
    return codes;
}

std::unordered_map<std::string, PublicRoomRecord> Storage::public_rooms_among(const std::vector<std::string>& codes) {
    // The codes go in as one JSON array parameter that json_each expands, so any number of codes
    // needs one statement; the JSON is built before the lock is taken.
    const std::string code_list = write_json(nlohmann::json(codes));
    std::lock_guard lock(mutex_);
    sql::Statement s(db_,
                     "SELECT r.code, r.title, coalesce(u.name, '') FROM rooms r "
                     "LEFT JOIN users u ON u.uid = r.host_uid "
                     "WHERE r.visibility = 'public' AND r.code IN (SELECT value FROM json_each(?1))");
    s.bind(1, code_list);
    std::unordered_map<std::string, PublicRoomRecord> out;
    while (s.step()) out.emplace(s.text(0), PublicRoomRecord{s.text(1), s.text(2)});
    return out;
}

bool Storage::insert_room(const RoomRecord& room) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_,
                     "INSERT INTO rooms (code, title, visibility, mode, host_uid, created_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (code) DO NOTHING");
    s.bind(1, room.code)
        .bind(2, room.title)
        .bind(3, room.visibility)
        .bind(4, room.mode)
        .bind(5, room.host_uid)
        .bind(6, room.created_at_ms)
        .run();
    // sqlite3_changes counts the rows of the last statement on this connection: 1 when inserted, 0
    // when DO NOTHING met a taken code; the lock keeps other statements from running in between.
    return sqlite3_changes(db_) == 1;
}

int Storage::rooms_created_since(const std::string& host_uid, std::int64_t since_ms) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "SELECT count(*) FROM rooms WHERE host_uid = ?1 AND created_at >= ?2");
    s.bind(1, host_uid).bind(2, since_ms);
    // count(*) always yields one row; since_ms is inclusive, so a room created exactly at since_ms
    // counts.
    s.step();
    return static_cast<int>(s.integer(0));
}

void Storage::update_room_settings(const std::string& code, const std::string& title, const std::string& visibility) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "UPDATE rooms SET title = ?2, visibility = ?3 WHERE code = ?1");
    // An unknown code updates no row and raises nothing.
    s.bind(1, code).bind(2, title).bind(3, visibility).run();
}

void Storage::insert_report(const std::string& code, const std::string& reporter_uid, const std::string& reason,
                            std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_,
                     "INSERT INTO reports (room_code, reporter_uid, reason, created_at) "
                     "VALUES (?1, ?2, ?3, ?4)");
    // Each call adds a row with a new id, so one reporter reporting twice counts twice in
    // report_count.
    s.bind(1, code).bind(2, reporter_uid).bind(3, reason).bind(4, now_ms).run();
}

int Storage::report_count(const std::string& code) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "SELECT count(*) FROM reports WHERE room_code = ?1");
    s.bind(1, code);
    s.step();
    return static_cast<int>(s.integer(0));
}

void Storage::store_user_image(const std::string& uid, const std::string& kind, const std::string& id,
                               const std::string& content_type, const std::string& bytes, std::int64_t now_ms) {
    std::lock_guard lock(mutex_);
    sql::Transaction tx(db_);
    sql::Statement image(db_,
                         "INSERT INTO images (id, content_type, bytes, created_at, checked) "
                         "VALUES (?1, ?2, ?3, ?4, 1) ON CONFLICT (id) DO NOTHING");
    // An id already stored keeps its first bytes; checked is 1, so the start-up make-over skips
    // it.
    image.bind(1, id).bind(2, content_type).bind_blob(3, bytes).bind(4, now_ms).run();
    sql::Statement owner(db_,
                         "INSERT INTO image_owners (image_id, uid) VALUES (?1, ?2) "
                         "ON CONFLICT DO NOTHING");
    owner.bind(1, id).bind(2, uid).run();
    // Any kind other than "banner" sets the avatar.
    sql::Statement user(db_, kind == "banner" ? "UPDATE users SET banner_image = ?2 WHERE uid = ?1"
                                              : "UPDATE users SET avatar_image = ?2 WHERE uid = ?1");
    user.bind(1, uid).bind(2, id).run();
    // The image just replaced, and any left from before, go once nobody else shows them either.
    release_unshown_images(db_, uid);
    // Image, owner and profile change together or not at all.
    tx.commit();
}

// Commits only if work returns; a throw skips commit, and the Transaction's destructor rolls back.
// The mutex is held throughout and is not recursive, so work must not call other Storage members.
void Storage::transact(const std::function<void(sqlite3*)>& work) {
    std::lock_guard lock(mutex_);
    sql::Transaction tx(db_);
    work(db_);
    tx.commit();
}

std::optional<StoredImage> Storage::find_image(const std::string& id) {
    std::lock_guard lock(mutex_);
    sql::Statement s(db_, "SELECT content_type, bytes FROM images WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return StoredImage{s.text(0), s.blob(1)};
}

}  // namespace ruvo::rooms
