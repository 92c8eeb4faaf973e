#include "database_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace ruvo::rooms {

// The lock is taken on the file itself, not on a name beside it, so that every path to the file
// (a link, another relative path) meets the same lock. flock and SQLite's own record locks do not
// touch each other.
Result<DatabaseLock> DatabaseLock::take(const std::string& path) {
    if (path == ":memory:") return DatabaseLock(-1);  // a private database: nobody to share it with
    // A new file is the server's alone: it holds private records, and anyone who may open it may
    // also take this lock. SQLite gives its journal files the same mode.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Result<DatabaseLock>::failure(std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string why = errno == EWOULDBLOCK ? "another ruvo-rooms is using this database" : std::strerror(errno);
        close(fd);
        return Result<DatabaseLock>::failure(std::move(why));
    }
    return DatabaseLock(fd);
}

DatabaseLock::DatabaseLock(DatabaseLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

DatabaseLock::~DatabaseLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace ruvo::rooms
