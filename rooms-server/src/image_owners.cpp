#include "image_owners.h"

#include "sqlite.h"

#include <vector>

namespace ruvo::rooms {

void release_unshown_images(sqlite3* db, const std::string& uid) {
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
        sql::Statement image_gone(db,
                                  "DELETE FROM images WHERE id = ?1 AND NOT EXISTS "
                                  "(SELECT 1 FROM image_owners WHERE image_id = ?1)");
        image_gone.bind(1, old).run();
    }
}

}  // namespace ruvo::rooms
