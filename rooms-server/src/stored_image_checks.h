#pragma once
// Images stored before the copies that uploads make today: a database from an older server may
// hold the uploaded file itself, of any size up to what the upload checks let through, which
// every viewer decodes whole. Each such image is made over once, when the server opens the
// database: every profile that shows it gets the copy of its kind (avatar or banner) that an
// upload would make, the original goes, and a profile whose copy cannot be made shows no
// picture. Copies are stored as checked and cost later starts nothing.
//
// Changing the copies needs a schema step that marks every stored image unchecked again.

struct sqlite3;

namespace ruvo::rooms {

// On a connection inside a transaction.
void check_stored_images(sqlite3* db);

}  // namespace ruvo::rooms
