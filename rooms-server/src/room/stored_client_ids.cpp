/*
 * Keeps the uid that owns each clientId in the database. Lookups read storage on the caller's
 * thread. Claims are queued under the mutex, and a worker thread writes them in batches, each in
 * one transaction. The worker starts in the constructor and stops only once the queue is empty, so
 * each claim queued before destruction is written, or its failure is logged.
 */
#include "room/stored_client_ids.h"

#include "sqlite.h"

#include <set>

namespace ruvo::room {

// worker_ is declared last, so every other member is built before the thread runs.
StoredClientIds::StoredClientIds(rooms::Storage& storage) : storage_(storage), worker_([this] { run(); }) {}

StoredClientIds::~StoredClientIds() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::optional<std::string> StoredClientIds::owner(const std::string& client_id) {
    std::optional<std::string> uid;
    try {
        storage_.transact([&](sqlite3* db) {
            rooms::sql::Statement s(db, "SELECT uid FROM client_ids WHERE client_id = ?1");
            s.bind(1, client_id);
            // No row leaves uid empty; a storage error also returns none, after logging.
            if (s.step()) uid = s.text(0);
        });
    } catch (const rooms::StorageError& e) {
        log_.write(std::string("could not read the owner of a clientId: ") + e.what());
    }
    return uid;
}

void StoredClientIds::claimed(const std::string& client_id, const std::string& uid) {
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(client_id, uid);
    }
    wake_.notify_one();
}

void StoredClientIds::run() {
    std::unique_lock lock(mutex_);
    std::vector<std::pair<std::string, std::string>> claims;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        // The queue is empty here only when stopping, so claims still waiting at stop get written
        // first.
        if (waiting_.empty()) return;
        // The swap takes the whole queue at once; the lock is released during the write so that
        // claimed() never waits for the disk.
        claims.swap(waiting_);
        lock.unlock();
        write(claims);
        claims.clear();
        lock.lock();
    }
}

void StoredClientIds::write(const std::vector<std::pair<std::string, std::string>>& claims) {
    try {
        storage_.transact([&](sqlite3* db) {
            // A new row for each claim, so that the order of the rows is the order of the claims.
            rooms::sql::Statement claim(db, "INSERT OR REPLACE INTO client_ids (client_id, uid) VALUES (?1, ?2)");
            // A set, so that each uid is trimmed once per batch however many claims it made.
            std::set<std::string> users;
            for (const auto& [client_id, uid] : claims) {
                claim.bind(1, client_id).bind(2, uid).run();
                claim.reset();
                users.insert(uid);
            }
            // Keeps the newest kClientIdsPerUser rows of each uid by seq and deletes the rest;
            // with a limit of 3 and rows seq 1 to 5, rows 1 and 2 go.
            rooms::sql::Statement oldest(db,
                                         "DELETE FROM client_ids WHERE uid = ?1 AND seq NOT IN "
                                         "(SELECT seq FROM client_ids WHERE uid = ?1 ORDER BY seq DESC LIMIT ?2)");
            for (const auto& uid : users) {
                oldest.bind(1, uid).bind(2, static_cast<std::int64_t>(kClientIdsPerUser)).run();
                oldest.reset();
            }
        });
    } catch (const rooms::StorageError& e) {
        log_.write(std::string("could not keep the owners of ") + std::to_string(claims.size()) +
                   " clientIds: " + e.what());
    }
}

}  // namespace ruvo::room
