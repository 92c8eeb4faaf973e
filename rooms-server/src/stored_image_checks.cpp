#include "stored_image_checks.h"

#include "image.h"
#include "image_owners.h"
#include "picture/served_copy.h"
#include "sqlite.h"

#include <set>
#include <string>
#include <vector>

namespace ruvo::rooms {

namespace {

struct Stored {
    std::string content_type;
    std::string bytes;
    std::int64_t created_at = 0;
};

std::vector<std::string> users_showing(sqlite3* db, const std::string& column, const std::string& id) {
    std::vector<std::string> uids;
    sql::Statement s(db, ("SELECT uid FROM users WHERE " + column + " = ?1").c_str());
    s.bind(1, id);
    while (s.step()) uids.push_back(s.text(0));
    return uids;
}

// The copy of one kind for every profile that shows the image as that kind; none for each of
// them when no copy can be made. Answers the users whose profile changed.
std::vector<std::string> give_copy(sqlite3* db, const std::string& id, const Stored& stored, const char* kind) {
    const std::string column = std::string(kind) + "_image";
    auto uids = users_showing(db, column, id);
    if (uids.empty()) return uids;
    // Stored under the type its content shows, as an upload was.
    const bool as_uploaded =
        stored.bytes.size() <= kMaxImageBytes && image_content_type(stored.bytes) == stored.content_type;
    const auto copy = as_uploaded ? served_copy(stored.bytes, served_pixels(kind)) : std::nullopt;
    const std::string copy_id = copy ? image_id(*copy) : "";
    if (copy) {
        sql::Statement image(
            db,
            "INSERT INTO images (id, content_type, bytes, created_at, checked) VALUES (?1, ?2, ?3, ?4, 1) "
            "ON CONFLICT (id) DO UPDATE SET checked = 1");
        image.bind(1, copy_id)
            .bind(2, std::string(kServedImageType))
            .bind_blob(3, *copy)
            .bind(4, stored.created_at)
            .run();
        for (const auto& uid : uids) {
            sql::Statement owner(db, "INSERT INTO image_owners (image_id, uid) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
            owner.bind(1, copy_id).bind(2, uid).run();
        }
    }
    sql::Statement shown(db, ("UPDATE users SET " + column + " = ?2 WHERE " + column + " = ?1").c_str());
    shown.bind(1, id).bind(2, copy_id).run();
    return uids;
}

void make_over(sqlite3* db, const std::string& id) {
    Stored stored;
    {
        sql::Statement s(db, "SELECT content_type, bytes, created_at, checked FROM images WHERE id = ?1");
        s.bind(1, id);
        // Gone, or a copy made for an image before it.
        if (!s.step() || s.integer(3) != 0) return;
        stored = {s.text(0), s.blob(1), s.integer(2)};
    }
    std::set<std::string> changed;
    for (const char* kind : {"avatar", "banner"}) {
        for (auto& uid : give_copy(db, id, stored, kind)) changed.insert(std::move(uid));
    }
    for (const auto& uid : changed) release_unshown_images(db, uid);
    bool left = false;
    {
        sql::Statement s(db, "SELECT checked FROM images WHERE id = ?1");
        s.bind(1, id);
        left = s.step() && s.integer(0) == 0;
    }
    // Shown by nobody now, unless it is a copy itself.
    if (left) drop_image(db, id);
}

}  // namespace

void check_stored_images(sqlite3* db) {
    std::vector<std::string> unchecked;
    {
        sql::Statement s(db, "SELECT id FROM images WHERE checked = 0");
        while (s.step()) unchecked.push_back(s.text(0));
    }
    // One at a time: each may be megabytes.
    for (const auto& id : unchecked) make_over(db, id);
}

}  // namespace ruvo::rooms
