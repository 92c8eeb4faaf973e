// Other users as the page shows them: names for its faces, from the accounts this server knows.

#include "routes.h"

#include <set>

namespace ruvo::rooms {

namespace {

using nlohmann::json;

// The page asks for 40 at a time; a bound keeps one request's work small.
constexpr std::size_t kMaxUidsPerRequest = 100;

}  // namespace

HttpReply user_faces(RouteContext& ctx, const json& body) {
    const auto uids = body.find("uids");
    if (uids == body.end() || !uids->is_array() || uids->size() > kMaxUidsPerRequest) throw BadRequest();
    for (const json& uid : *uids) {
        if (!uid.is_string()) throw BadRequest();
    }
    std::set<std::string> answered;
    json users = json::array();
    for (const json& uid : *uids) {
        const auto user = ctx.storage.find_user(uid.get<std::string>());
        if (!user || !answered.insert(user->uid).second) continue;
        users.push_back({{"name", user->name}, {"uid", user->uid}});
    }
    return json_reply(200, {{"users", users}});
}

}  // namespace ruvo::rooms
