#include "client_id_owners.h"

#include <algorithm>

namespace ruvo::room {

bool ClientIdOwners::claim(const std::string& client_id, const std::string& uid) {
    std::lock_guard lock(mutex_);
    auto [it, added] = owner_.try_emplace(client_id, uid);
    if (!added && it->second != uid) return false;
    auto& mine = latest_[uid];
    if (!added) mine.erase(std::find(mine.begin(), mine.end(), client_id));
    mine.push_back(client_id);
    if (mine.size() > kClientIdsPerUser) {
        owner_.erase(mine.front());
        mine.pop_front();
    }
    return true;
}

}  // namespace ruvo::room
