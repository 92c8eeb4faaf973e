#pragma once
// Who shows which stored image. Images are stored once per content, so one row may serve several
// users; it goes in the same transaction as the last reference to it, so that no profile ever
// points at an image that is gone.

#include <string>

struct sqlite3;

namespace ruvo::rooms {

// After a change of the user's avatar or banner: the user stops owning the images they no longer
// show, and those that nobody owns any more are deleted. On a connection inside a transaction.
void release_unshown_images(sqlite3* db, const std::string& uid);

// Deletes the image and every reference to it: the profiles that show it show none instead. On a
// connection inside a transaction.
void drop_image(sqlite3* db, const std::string& id);

}  // namespace ruvo::rooms
