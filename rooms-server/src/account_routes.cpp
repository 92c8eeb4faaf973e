// The caller's own account: deleting it, and the profile images.

#include "image.h"
#include "image_shape.h"
#include "picture/served_copy.h"
#include "routes.h"
#include "text.h"

namespace ruvo::rooms {

using nlohmann::json;

HttpReply delete_account(RouteContext& ctx, const UserRecord& caller) {
    const auto rooms = ctx.storage.delete_user(caller.uid);
    for (const auto& code : rooms) ctx.gateway.close_room(code, kCloseRemoved);
    ctx.gateway.close_user_sockets(caller.uid, kCloseRemoved);
    return json_reply(200, json::object());
}

HttpReply upload_image(RouteContext& ctx, const UserRecord& caller, const HttpRequest& request,
                       std::string_view query) {
    const auto kind = query_value(query, "kind");
    if (kind != "avatar" && kind != "banner") return bad_request();
    if (request.body.size() > kMaxImageBytes) return error_reply(413, "too-big");
    const auto content_type = image_content_type(request.body);
    const auto shape = content_type ? image_shape(*content_type, request.body) : std::nullopt;
    if (!shape) return error_reply(415, "not-image");
    if (!within_served_bounds(*shape)) return error_reply(422, "too-many-pixels");
    // Refused while another picture is decoded, before the upload counts against the caller's hour.
    const auto turn = ctx.decode_turn.try_take();
    if (!turn) return error_reply(429, "too-many-uploads");
    if (!ctx.uploads.allow(caller.uid)) return error_reply(429, "too-many-uploads");
    const auto copy = served_copy(request.body, served_pixels(*kind));
    if (!copy) return error_reply(415, "not-image");

    // Named by the copy's content: the same file uploaded by two users is stored once.
    const std::string id = image_id(*copy);
    ctx.storage.store_user_image(caller.uid, *kind, id, std::string(kServedImageType), *copy, wall_now_ms());
    return json_reply(200, {{"url", ctx.public_url + "/v1/img/" + id}});
}

HttpReply serve_image(RouteContext& ctx, std::string_view id) {
    if (!is_image_id(id)) return error_reply(404, "not-found");
    const auto image = ctx.images.find(ctx.storage, std::string(id));
    if (!image) return error_reply(404, "not-found");
    HttpReply reply;
    reply.content_type = image->content_type;
    reply.shared_body = std::shared_ptr<const std::string>(image, &image->bytes);
    reply.headers = {{"X-Content-Type-Options", "nosniff"},
                     // The address names the content, so it never changes.
                     {"Cache-Control", "public, max-age=31536000, immutable"}};
    return reply;
}

}  // namespace ruvo::rooms
