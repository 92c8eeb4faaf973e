#include "stored_image_checks.h"

#include "image.h"
#include "image_owners.h"
#include "image_shape.h"
#include "sqlite.h"

#include <string>
#include <vector>

namespace ruvo::rooms {

namespace {

// The checks of an upload, and the type it would have been stored with.
bool passes_upload_checks(std::string_view stored_type, std::string_view bytes) {
    if (bytes.size() > kMaxImageBytes || image_content_type(bytes) != stored_type) return false;
    const auto shape = image_shape(stored_type, bytes);
    return shape && within_served_bounds(*shape);
}

}  // namespace

void check_stored_images(sqlite3* db) {
    std::vector<std::string> unchecked;
    {
        sql::Statement s(db, "SELECT id FROM images WHERE checked = 0");
        while (s.step()) unchecked.push_back(s.text(0));
    }
    for (const auto& id : unchecked) {
        bool passes;
        {
            // One at a time: each may be megabytes.
            sql::Statement s(db, "SELECT content_type, bytes FROM images WHERE id = ?1");
            s.bind(1, id).step();
            passes = passes_upload_checks(s.text(0), s.blob(1));
        }
        if (passes) {
            sql::Statement s(db, "UPDATE images SET checked = 1 WHERE id = ?1");
            s.bind(1, id).run();
        } else {
            drop_image(db, id);
        }
    }
}

}  // namespace ruvo::rooms
