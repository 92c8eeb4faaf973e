/*
 * Keeps stored images and the image_owners rows that tie a user to an image id in step with the
 * users' avatar and banner columns. An image row is deleted only once no owner row names it.
 */
#include "image_owners.h"

#include "sqlite.h"

#include <vector>

namespace ruvo::rooms {

void release_unshown_images(sqlite3* db, const std::string& uid) {
    // All ids are gathered first, and the query's statement ends with its block before any delete
    // changes image_owners.
    std::vector<std::string> dropped;
    {
        sql::Statement s(db,
                         "SELECT image_id FROM image_owners WHERE uid = ?1 AND image_id NOT IN "
                         "(SELECT avatar_image FROM users WHERE uid = ?1 "
                         "UNION SELECT banner_image FROM users WHERE uid = ?1)");
        s.bind(1, uid);
        while (s.step()) dropped.push_back(s.text(0));
    }
    for (const auto& old : dropped) {
        sql::Statement owner_gone(db, "DELETE FROM image_owners WHERE image_id = ?1 AND uid = ?2");
        owner_gone.bind(1, old).bind(2, uid).run();
        // An image owned by two users keeps its row when one of them lets it go; only the last
        // owner's release deletes it.
        sql::Statement image_gone(db,
                                  "DELETE FROM images WHERE id = ?1 AND NOT EXISTS "
                                  "(SELECT 1 FROM image_owners WHERE image_id = ?1)");
        image_gone.bind(1, old).run();
    }
}

void drop_image(sqlite3* db, const std::string& id) {
    // The two updates run before the owner rows are deleted, because their subqueries pick users
    // from those rows; afterwards they would match nobody.
    for (const char* text : {
             // Every user showing an image owns it.
             "UPDATE users SET avatar_image = '' WHERE avatar_image = ?1 "
             "AND uid IN (SELECT uid FROM image_owners WHERE image_id = ?1)",
             "UPDATE users SET banner_image = '' WHERE banner_image = ?1 "
             "AND uid IN (SELECT uid FROM image_owners WHERE image_id = ?1)",
             "DELETE FROM image_owners WHERE image_id = ?1",
             "DELETE FROM images WHERE id = ?1",
         }) {
        sql::Statement s(db, text);
        s.bind(1, id).run();
    }
}

}  // namespace ruvo::rooms
