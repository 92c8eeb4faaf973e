#pragma once
// Images stored before the checks that uploads pass today: a database from an older server may
// hold a picture that no viewer should decode. Each such image is checked once, when the server
// opens the database; one that fails goes with every reference to it, so that it is never
// served, and the images that pass cost no request anything.
//
// An upload stores its image as checked. Tightening the checks needs a schema step that marks
// every stored image unchecked again.

struct sqlite3;

namespace ruvo::rooms {

// On a connection inside a transaction.
void check_stored_images(sqlite3* db);

}  // namespace ruvo::rooms
