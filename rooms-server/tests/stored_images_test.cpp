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
    bool served;
};

// Each picture is a user's avatar, written as an older server wrote it: the image row, its owner
// and the profile's reference.
void store_as_an_older_server_did(const std::string& db, const std::vector<Stored>& images) {
    auto storage = std::move(Storage::open(db)).value();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string uid = "dev-u" + std::to_string(i);
        const std::string id = image_id(images[i].bytes);
        storage->ensure_user(uid, "U", 0);
        storage->transact([&](sqlite3* raw) {
            sql::Statement image(raw,
                                 "INSERT INTO images (id, content_type, bytes, created_at) VALUES (?1, ?2, ?3, 0)");
            image.bind(1, id).bind(2, images[i].content_type).bind_blob(3, images[i].bytes).run();
            sql::Statement owner(raw, "INSERT INTO image_owners (image_id, uid) VALUES (?1, ?2)");
            owner.bind(1, id).bind(2, uid).run();
            sql::Statement user(raw, "UPDATE users SET avatar_image = ?1 WHERE uid = ?2");
            user.bind(1, id).bind(2, uid).run();
        });
    }
}

TEST(StoredImages, NoneThatFailsTodaysChecksIsServedAndTheOthersStay) {
    const std::vector<Stored> images = {
        {"a small PNG", png_file(2, 2), "image/png", true},
        {"a phone photo", jpeg_file(4032, 3024), "image/jpeg", true},
        {"a PNG of 20000 x 20000 in a few bytes", png_file(20000, 20000), "image/png", false},
        {"a progressive JPEG of five thousand scans", jpeg_file(64, 64, true, 5000), "image/jpeg", false},
        {"a GIF hiding a larger frame from a reader of blocks",
         gif_hiding_frame_behind_short_control_block(32512, 8192), "image/gif", false},
        {"a WebP canvas too large", webp_animated_file(16384, 16384, {{0, 0, 10, 10}}), "image/webp", false},
        {"a PNG stored as a JPEG", png_file(3, 3), "image/jpeg", false},
    };
    TempDir dir;
    const std::string db = dir.file("rooms.db");
    store_as_an_older_server_did(db, images);

    // Twice: what the first start kept is kept by the next.
    for (int start = 0; start < 2; ++start) {
        TestServer server(TestServer::dev_options(), db);
        for (std::size_t i = 0; i < images.size(); ++i) {
            const Stored& image = images[i];
            const std::string id = image_id(image.bytes);
            const auto reply = request(server.port(), "GET", "/v1/img/" + id);
            EXPECT_EQ(reply.status, image.served ? 200u : 404u) << image.what;
            if (image.served) EXPECT_EQ(reply.body, image.bytes) << image.what;
            // A profile shows no picture rather than one that is gone.
            const auto shown = server.storage().find_user("dev-u" + std::to_string(i))->avatar_image;
            EXPECT_EQ(shown, image.served ? id : "") << image.what;
        }
    }
}

}  // namespace
}  // namespace ruvo::rooms::test
