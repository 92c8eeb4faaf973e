#pragma once
// The owners of clientIds kept in the server's database, so that a restart forgets none: read
// when a clientId unknown since the start greets, written on a thread of its own so that a room
// never waits for the disk. Claims that come while a write runs go together in the next one.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "room/client_id_owners.h"
#include "storage.h"
#include "throttled_log.h"

namespace ruvo::room {

class StoredClientIds final : public KeptClientIds {
public:
    explicit StoredClientIds(rooms::Storage& storage);
    ~StoredClientIds() override;  // writes what is still waiting
    StoredClientIds(const StoredClientIds&) = delete;
    StoredClientIds& operator=(const StoredClientIds&) = delete;

    // None also when the database fails: the record in memory still guards what was claimed since
    // the start.
    std::optional<std::string> owner(const std::string& client_id) override;
    void claimed(const std::string& client_id, const std::string& uid) override;

private:
    void run();
    void write(const std::vector<std::pair<std::string, std::string>>& claims);

    rooms::Storage& storage_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::pair<std::string, std::string>> waiting_;  // clientId, uid, in the order claimed
    bool stopping_ = false;
    rooms::ThrottledLog log_;
    std::thread worker_;
};

}  // namespace ruvo::room
