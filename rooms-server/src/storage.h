#pragma once
// Durable records of the rooms server in one SQLite file: users, rooms, reports, images and
// each room's last playback state. One connection behind a lock; every member is thread-safe.
//
// load_playback and save_playback(s), which the live rooms use on their own threads, never throw;
// the others throw StorageError when SQLite fails, and the HTTP layer turns that into a 500.

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace ruvo::rooms {

struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct RoomRecord {
    std::string code;
    std::string title;
    std::string visibility;  // "public" or "private"
    std::string mode;        // "group" or "intimate"
    std::string host_uid;
    std::int64_t created_at_ms = 0;
};

// A public room as the public list shows it.
struct PublicRoomRecord {
    std::string title;
    std::string host_name;  // empty when the host is gone
};

struct UserRecord {
    std::string uid;
    std::string name;
    std::string avatar_image;  // image id (32 hex digits), empty when none
    std::string banner_image;
};

struct StoredPlayback {
    std::int64_t version = 0;
    std::string state_json;
};

// One room's playback state to keep.
struct PlaybackSave {
    std::string code;
    std::int64_t version = 0;
    std::string state_json;
};

struct StoredImage {
    std::string content_type;
    std::string bytes;
};

class Storage {
public:
    // Opens or creates the database, brings its schema up to date and drops the stored images
    // that fail today's checks (stored_image_checks.h). ":memory:" gives a private in-memory
    // database. Fails also for a database it could only read.
    static Result<std::unique_ptr<Storage>> open(const std::string& path);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Rooms, for the live side too. None when there is no such room.
    std::optional<RoomRecord> find_room(const std::string& code);

    // The room's last playback state and its version; none before the first save (or when
    // the database fails, which the live side treats the same way).
    std::optional<StoredPlayback> load_playback(const std::string& code) noexcept;
    // Keeps the state unless a newer version is already stored or the room no longer exists.
    // False when the write failed.
    bool save_playback(const std::string& code, std::int64_t version, const std::string& state_json) noexcept;
    // The same for many rooms in one transaction, so that they share one write to the disk.
    // False when the write failed, and then none is kept.
    bool save_playbacks(std::span<const PlaybackSave> saves) noexcept;

    // Users: created on first sight; later sightings leave the stored name alone.
    UserRecord ensure_user(const std::string& uid, const std::string& name, std::int64_t now_ms);
    std::optional<UserRecord> find_user(const std::string& uid);
    // Deletes the user with their rooms (and those rooms' playback and reports), their own
    // reports, their social records, and the images nobody else uses. Answers the codes of the deleted rooms.
    std::vector<std::string> delete_user(const std::string& uid);

    // The public rooms among `codes` by code, with their host's name: one statement, however
    // many codes.
    std::unordered_map<std::string, PublicRoomRecord> public_rooms_among(const std::vector<std::string>& codes);

    // False when the code is taken.
    bool insert_room(const RoomRecord& room);
    int rooms_created_since(const std::string& host_uid, std::int64_t since_ms);
    void update_room_settings(const std::string& code, const std::string& title, const std::string& visibility);

    void insert_report(const std::string& code, const std::string& reporter_uid, const std::string& reason,
                       std::int64_t now_ms);
    int report_count(const std::string& code);

    // Stores the image once per id, records the user as one of its owners and makes it the
    // user's avatar or banner (`kind`). The image has passed the checks of an upload.
    void store_user_image(const std::string& uid, const std::string& kind, const std::string& id,
                          const std::string& content_type, const std::string& bytes, std::int64_t now_ms);
    std::optional<StoredImage> find_image(const std::string& id);

    // Runs `work` on the connection under the lock and inside one transaction, committed when
    // `work` returns and rolled back when it throws. For the stores of other concerns.
    void transact(const std::function<void(sqlite3*)>& work);

private:
    explicit Storage(sqlite3* db);
    sqlite3* db_;
    std::mutex mutex_;
};

}  // namespace ruvo::rooms
