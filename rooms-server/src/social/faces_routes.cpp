// Other users as the page shows them on faces: name, handle and avatar, for a batch of uids.

#include "social/social_routes.h"
#include "social/social_store.h"

#include <set>

namespace ruvo::rooms::social {

namespace {

using nlohmann::json;

// The page asks for 40 at a time; a bound keeps one request's work small.
constexpr std::size_t kMaxUidsPerRequest = 100;

}  // namespace

HttpReply user_faces(RouteContext& ctx, const HttpRequest&, const json& body) {
    const auto uids = body.find("uids");
    if (uids == body.end() || !uids->is_array() || uids->size() > kMaxUidsPerRequest) return bad_request();
    // In the order asked, each once.
    std::vector<std::string> asked;
    std::set<std::string> seen;
    for (const json& uid : *uids) {
        if (!uid.is_string()) return bad_request();
        const std::string& text = uid.get_ref<const std::string&>();
        if (is_uid(text) && seen.insert(text).second) asked.push_back(text);
    }
    std::vector<Face> faces;
    ctx.storage.transact([&](sqlite3* db) {
        for (const std::string& uid : asked) {
            if (auto face = face_of(db, uid)) faces.push_back(std::move(*face));
        }
    });
    json users = json::array();
    for (const Face& face : faces) {
        json user = {{"uid", face.uid}, {"name", face.name}};
        if (face.handle) user["handle"] = *face.handle;
        if (const json avatar = image_address(ctx, face.avatar_image); !avatar.is_null()) {
            user["avatar"] = avatar;
            if (face.avatar_pos) user["avatarPos"] = json::parse(*face.avatar_pos, nullptr, false);
        }
        users.push_back(std::move(user));
    }
    return json_reply(200, {{"users", users}});
}

}  // namespace ruvo::rooms::social
