/*
 * Grants a clientId to the first user who claims it. When a kept record exists, it is asked only
 * about clientIds not yet known in memory, and each accepted claim is passed on to it in order.
 * Each user's claims are kept oldest first, so a user's newest claim past kClientIdsPerUser frees
 * only that user's oldest clientId.
 */
#include "client_id_owners.h"

#include <algorithm>

namespace ruvo::room {

bool ClientIdOwners::claim(const std::string& client_id, const std::string& uid) {
    std::optional<std::string> kept_owner;
    if (kept_) {
        // Asked outside the lock, so that rooms greeting others do not wait for the disk.
        bool known;
        {
            std::lock_guard lock(mutex_);
            known = owner_.contains(client_id);
        }
        if (!known) kept_owner = kept_->owner(client_id);
    }
    std::lock_guard lock(mutex_);
    auto [it, added] = owner_.try_emplace(client_id, uid);
    // A clientId new in memory but held in the kept record by another user is removed again, so a
    // restart does not free it.
    if (added && kept_owner && *kept_owner != uid) {
        owner_.erase(it);
        return false;
    }
    if (!added && it->second != uid) return false;
    auto& mine = latest_[uid];
    // A repeated claim moves the clientId to the back. With 16 held, a 17th new one pushes out the
    // front one and frees it in owner_.
    if (!added) mine.erase(std::find(mine.begin(), mine.end(), client_id));
    mine.push_back(client_id);
    if (mine.size() > kClientIdsPerUser) {
        owner_.erase(mine.front());
        mine.pop_front();
    }
    if (kept_) kept_->claimed(client_id, uid);
    return true;
}

}  // namespace ruvo::room
