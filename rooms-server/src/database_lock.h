#pragma once
// One server per database file: each server keeps its own live rooms, so a second one on the
// same file would split a room's members between them.

#include "common/result.h"

namespace ruvo::rooms {

class DatabaseLock {
public:
    // Takes the lock on the database file `path`, creating the file when it is missing; fails
    // when another process holds it or the file cannot be opened.
    static Result<DatabaseLock> take(const std::string& path);

    DatabaseLock(DatabaseLock&& other) noexcept;
    DatabaseLock& operator=(DatabaseLock&&) = delete;
    ~DatabaseLock();  // the lock goes with the process at the latest

private:
    explicit DatabaseLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace ruvo::rooms
