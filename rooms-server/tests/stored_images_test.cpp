// Images that a server from before today's upload checks stored, served by today's server over
// real HTTP on loopback from the same SQLite file.

#include "image.h"
#include "sqlite.h"
#include "test_client.h"
#include "test_images.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {
namespace {

struct Stored {
    const char* what;
    std::string bytes;
    std::string content_type;
    const char* kind;                      // "avatar" or "banner"
    std::pair<unsigned, unsigned> served;  // the copy's size; 0 x 0: none is served
};

// Each picture is a user's avatar or banner, written as an older server wrote it: the image row,
// its owner and the profile's reference.
void store_as_an_older_server_did(const std::string& db, const std::vector<Stored>& images) {
    auto storage = std::move(Storage::open(db)).value();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string uid = "dev-u" + std::to_string(i);
        const std::string id = image_id(images[i].bytes);
        storage->ensure_user(uid, "U", 0);
        storage->transact([&](sqlite3* raw) {
            sql::Statement image(raw,
                                 "INSERT INTO images (id, content_type, bytes, created_at) VALUES (?1, ?2, ?3, 0) "
                                 "ON CONFLICT DO NOTHING");
            image.bind(1, id).bind(2, images[i].content_type).bind_blob(3, images[i].bytes).run();
            sql::Statement owner(raw, "INSERT INTO image_owners (image_id, uid) VALUES (?1, ?2)");
            owner.bind(1, id).bind(2, uid).run();
            sql::Statement user(raw, "UPDATE users SET " + std::string(images[i].kind) + "_image = ?1 WHERE uid = ?2");
            user.bind(1, id).bind(2, uid).run();
        });
    }
}

std::string shown(TestServer& server, std::size_t i, const std::string& kind) {
    const auto user = server.storage().find_user("dev-u" + std::to_string(i));
    return kind == "banner" ? user->banner_image : user->avatar_image;
}

// What an older server stored as uploaded is made over at start into the copy an upload makes
// today, or goes when no copy can be made; the originals are no longer served.
TEST(StoredImages, EachIsServedAsTheCopyAnUploadMakesTodayOrNotAtAll) {
    const std::string photo = jpeg_picture(4032, 3024);
    const std::vector<Stored> images = {
        {"a small PNG", png_picture(2, 2), "image/png", "avatar", {2, 2}},
        {"a phone photo as an avatar", photo, "image/jpeg", "avatar", {591, 443}},
        {"the same photo as a banner", photo, "image/jpeg", "banner", {1306, 979}},
        {"a GIF of two large frames", gif_picture(4096, 4096, 2), "image/gif", "avatar", {512, 512}},
        {"a PNG of 20000 x 20000 in a few bytes", png_file(20000, 20000), "image/png", "avatar", {0, 0}},
        {"a progressive JPEG of five thousand scans", jpeg_file(64, 64, true, 5000), "image/jpeg", "avatar", {0, 0}},
        {"a GIF hiding a larger frame from a reader of blocks",
         gif_hiding_frame_behind_short_control_block(32512, 8192),
         "image/gif",
         "avatar",
         {0, 0}},
        {"a WebP canvas too large", webp_animated_file(16384, 16384, {{0, 0, 10, 10}}), "image/webp", "banner", {0, 0}},
        {"a PNG stored as a JPEG", png_picture(3, 3), "image/jpeg", "avatar", {0, 0}},
        {"a PNG cut short", png_picture(64, 64).substr(0, 60), "image/png", "avatar", {0, 0}},
    };
    TempDir dir;
    const std::string db = dir.file("rooms.db");
    store_as_an_older_server_did(db, images);

    // Twice: what the first start made is what the next one serves.
    std::vector<std::string> first_copies;
    for (int start = 0; start < 2; ++start) {
        TestServer server(TestServer::dev_options(), db);
        for (std::size_t i = 0; i < images.size(); ++i) {
            const Stored& image = images[i];
            const std::string what = std::string(image.what) + ", start " + std::to_string(start);
            EXPECT_EQ(request(server.port(), "GET", "/v1/img/" + image_id(image.bytes)).status, 404u) << what;
            const std::string copy = shown(server, i, image.kind);
            if (start == 0) first_copies.push_back(copy);
            EXPECT_EQ(copy, first_copies[i]) << what;
            if (image.served.first == 0) {
                // A profile shows no picture rather than one that is gone.
                EXPECT_EQ(copy, "") << what;
                continue;
            }
            const auto reply = request(server.port(), "GET", "/v1/img/" + copy);
            ASSERT_EQ(reply.status, 200u) << what;
            EXPECT_EQ(reply.headers.at("content-type"), "image/webp") << what;
            const auto served = decode_served(reply.body);
            ASSERT_TRUE(served) << what;
            EXPECT_EQ(std::pair(served->width, served->height), image.served) << what;
        }
    }
    EXPECT_NE(first_copies[1], first_copies[2]) << "an avatar and a banner are copies of their own sizes";
}

}  // namespace
}  // namespace ruvo::rooms::test
