// The account routes over real HTTP on loopback: deletion and profile images.

#include "test_client.h"
#include "test_images.h"
#include "test_server.h"

#include <gtest/gtest.h>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// A development credential of the form the test server accepts; the checks below find its user
// stored under the id "dev-ana", and Bia's under "dev-bia".
const Headers ana = bearer("dev:ana:Ana");

// One valid picture per accepted format, small enough to be served at its own size; the other
// tests reuse them wherever any acceptable upload will do.
const std::string png = png_picture(2, 2);
const std::string jpeg = jpeg_picture(4, 3);
const std::string gif = gif_picture(1, 1);
const std::string webp = webp_picture(8, 8);

// Posts the raw bytes with the kind in the query string, as Ana unless another credential is
// given, and returns the reply whatever its status, so callers check it.
Reply upload(unsigned short port, const std::string& kind, const std::string& bytes, const Headers& who = ana) {
    Headers headers = who;
    headers.emplace_back("Content-Type", "application/octet-stream");
    return request(port, "POST", "/v1/me/image?kind=" + kind, headers, bytes);
}

TEST(Images, UploadAnswersAnAddressOnThisServerThatServesTheImage) {
    TestServer server;
    // Each picture paired with its width and height, which the served copy must keep, since none
    // of them exceeds the size an avatar is shown at.
    const std::pair<std::string, std::pair<unsigned, unsigned>> cases[] = {
        {png, {2, 2}}, {jpeg, {4, 3}}, {gif, {1, 1}}, {webp, {8, 8}}};
    for (const auto& [bytes, size] : cases) {
        // All four formats go up as the same kind, each replacing the previous avatar, so the
        // stored id is checked after every upload rather than once at the end.
        const auto reply = upload(server.port(), "avatar", bytes);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        const std::string url = reply.json()["url"];
        // With no public address configured, the address is built from the loopback address and
        // port the server listens on, as the next test shows for an empty setting.
        const std::string prefix = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1/img/";
        ASSERT_TRUE(url.starts_with(prefix)) << url;
        const std::string id = url.substr(prefix.size());
        // The id is 32 lowercase hexadecimal characters; the test of unknown addresses shows that
        // other forms are answered not found.
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;

        // Fetched without any credential, so an uploaded image is public to whoever has its
        // address.
        const auto image = request(server.port(), "GET", "/v1/img/" + id);  // no credential
        EXPECT_EQ(image.status, 200u);
        // A copy of the picture, of the same size.
        EXPECT_EQ(image.headers.at("content-type"), "image/webp");
        const auto served = decode_served(image.body);
        ASSERT_TRUE(served) << "the served image does not decode";
        // Whatever format came in, the copy is WebP and decodes to the uploaded size.
        EXPECT_EQ(std::pair(served->width, served->height), size);
        EXPECT_EQ(image.headers.at("x-content-type-options"), "nosniff");
        // The id in the address is the one recorded on Ana's profile for the avatar kind.
        EXPECT_EQ(server.storage().find_user("dev-ana")->avatar_image, id);
    }
}

// The address names the server as its operator configured it, never the Host a caller sent.
TEST(Images, TheAddressIsOnTheServersConfiguredBaseWhateverTheRequestSays) {
    struct Case {
        std::string public_url;
        std::string expected;  // before "/v1/img/"; empty: the address listened on
    };
    // An empty setting falls back to the listening address; a configured one is used as given, its
    // scheme included.
    const Case cases[] = {{"", ""}, {"https://rooms.example.com", "https://rooms.example.com"}};
    for (const auto& c : cases) {
        ServerOptions options = TestServer::dev_options();
        options.public_url = c.public_url;
        TestServer server(options);
        Headers headers = ana;
        // The request claims another host and https; neither reaches the address, whose base comes
        // only from the options, so without one the scheme stays http.
        headers.insert(headers.end(), {{"Host", "evil.example"}, {"X-Forwarded-Proto", "https"}});
        const auto reply = upload(server.port(), "avatar", png, headers);
        ASSERT_EQ(reply.status, 200u) << reply.body;
        const std::string base = c.expected.empty() ? "http://127.0.0.1:" + std::to_string(server.port()) : c.expected;
        EXPECT_EQ(reply.json()["url"], base + "/v1/img/" + server.storage().find_user("dev-ana")->avatar_image);
    }
}

TEST(Images, TheSameBytesGetTheSameAddress) {
    TestServer server;
    // The same PNG, uploaded by two users as two kinds, gives one address: it depends on the bytes
    // alone, not on who sent them or as what.
    const auto first = upload(server.port(), "avatar", png).json()["url"];
    const auto second = upload(server.port(), "banner", png, bearer("dev:bia:Bia")).json()["url"];
    EXPECT_EQ(first, second);
    EXPECT_EQ(server.storage().find_user("dev-bia")->banner_image, server.storage().find_user("dev-ana")->avatar_image);
}

TEST(Images, RefusesWhatIsNotAnAllowedImage) {
    ServerOptions options = TestServer::dev_options();
    // Raised well above what the cases upload, so no case is refused with 429 before its own check
    // runs, as happens past the limit in a test below.
    options.limits.uploads_per_hour = 1000;
    TestServer server(options);
    struct Case {
        std::string kind, bytes;
        unsigned status;
        std::string error;
    };
    // An empty body, SVG markup, a bare PNG signature prefix and a bitmap-like text are no
    // accepted image (415); kinds are matched exactly, so "Avatar" and "cover" get 400; a body
    // past 20 MiB gets 413.
    const Case cases[] = {
        {"avatar", "", 415, "not-image"},
        {"avatar", "<svg xmlns='http://www.w3.org/2000/svg'/>", 415, "not-image"},
        {"avatar", std::string("\x89PNG", 4), 415, "not-image"},
        {"banner", "BM-bitmap", 415, "not-image"},
        {"Avatar", png, 400, "bad-request"},
        {"cover", png, 400, "bad-request"},
        {"banner", png + std::string(20 * 1024 * 1024, 'x'), 413, "too-big"},
    };
    for (const auto& c : cases) {
        const auto reply = upload(server.port(), c.kind, c.bytes);
        EXPECT_EQ(reply.status, c.status) << c.kind << " " << c.bytes.substr(0, 20);
        EXPECT_EQ(reply.json(), (json{{"error", c.error}}));
    }
    // Exactly the largest allowed size passes.
    const std::string largest = png + std::string(20 * 1024 * 1024 - png.size(), 'x');
    EXPECT_EQ(upload(server.port(), "banner", largest).status, 200u);
}

// A viewer sets aside memory for the size a picture declares, whatever its length in bytes: every
// format's size is read from its headers, every frame's included, before anyone is served it.
TEST(Images, RefusesPicturesLargerThanAViewerShouldDecode) {
    ServerOptions options = TestServer::dev_options();
    options.limits.uploads_per_hour = 1000;
    TestServer server(options);
    // Forty 1000 x 1000 frames declare 40000000 pixels and are refused, where the 30 frames of
    // that size below, 30000000 pixels, pass; 1001 one-pixel frames are refused by their count
    // alone.
    const std::vector<FrameBox> forty(40, FrameBox{0, 0, 1000, 1000});
    const std::vector<FrameBox> dots(1001, FrameBox{0, 0, 1, 1});
    const std::string too_many = "too-many-pixels";
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;  // empty: stored
    };
    // Sides up to 4096 pass, as the 4096 x 4096 PNG shows, and 4097 on either axis is refused; a
    // progressive JPEG of 100 scans passes, while 101 scans are refused even at 64 x 64, each
    // counted as a pass over the whole picture.
    const Case cases[] = {
        {"a phone photo", jpeg_picture(4032, 3024), ""},
        {"a progressive phone photo, upright", jpeg_picture(3024, 4032, {.progressive = true}), ""},
        {"a JPEG wider than served", jpeg_file(4097, 100), too_many},
        {"a JPEG whose height comes later", jpeg_file(100, 0), "not-image"},
        {"a progressive photo of many more scans than encoders write",
         jpeg_picture(4032, 3024, {.progressive = true, .scans = 100}), ""},
        {"a progressive JPEG of a scan more, each a pass over the whole picture", jpeg_file(64, 64, true, 101),
         too_many},
        {"a progressive JPEG of five thousand scans", jpeg_file(4096, 4096, true, 5000), too_many},
        {"the largest PNG served", png_picture(4096, 4096), ""},
        {"a PNG of 20000 x 20000 in a few bytes", png_file(20000, 20000), too_many},
        {"a PNG one pixel too high", png_file(1, 4097), too_many},
        {"an animated PNG within bounds", png_picture(1000, 1000, 30), ""},
        {"an animated PNG of too many frames' pixels", png_file(1000, 1000, forty), too_many},
        {"an animated PNG whose frame leaves the canvas", png_file(100, 100, {{0, 0, 100, 100}, {4000, 0, 200, 10}}),
         too_many},
        {"a GIF", gif_picture(640, 480, 2), ""},
        {"a GIF whose frame exceeds its screen", gif_file(10, 10, {{0, 0, 5000, 5000}}), too_many},
        {"a GIF of a thousand and one frames", gif_file(1, 1, dots), too_many},
        {"a GIF of too many frames' pixels", gif_file(1000, 1000, forty), too_many},
        {"a GIF without a frame", gif_file(10, 10, {}), "not-image"},
        {"a lossy WebP", webp_picture(4096, 2000), ""},
        {"a lossy WebP too wide", webp_lossy_file(16383, 16383), too_many},
        {"a lossless WebP too high", webp_lossless_file(10, 5000), too_many},
        {"an animated WebP", webp_picture(500, 500, 2), ""},
        {"a WebP canvas too large", webp_animated_file(16384, 16384, {{0, 0, 10, 10}}), too_many},
        {"a WebP frame beyond its canvas", webp_animated_file(100, 100, {{8000, 0, 10, 10}}), too_many},
        {"a WebP of too many frames' pixels", webp_animated_file(1000, 1000, forty), too_many},
        {"a JPEG whose stuffed zero hides a larger frame from a reader of segments",
         jpeg_hiding_frame_behind_stuffed_zero(20000, 20000), "not-image"},
        {"a GIF whose short control block hides a larger frame from a reader of blocks",
         gif_hiding_frame_behind_short_control_block(32512, 8192), "not-image"},
        {"a GIF whose short loop block hides a larger frame from a reader of blocks",
         gif_hiding_frame_behind_short_loop_block(16000, 4096), "not-image"},
        {"a signature and nothing more", std::string("\x89PNG\r\n\x1a\n", 8), "not-image"},
        {"a JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4), "not-image"},
        {"a WebP without a picture", std::string("RIFF\x04\0\0\0WEBP", 12), "not-image"},
    };
    // A frame hidden behind a stuffed zero or a short block makes the file not-image, refused as
    // unreadable rather than as too large; only too-many-pixels answers 422, every other refusal
    // here 415.
    for (const auto& c : cases) {
        const auto reply = upload(server.port(), "avatar", c.bytes);
        if (c.error.empty()) {
            EXPECT_EQ(reply.status, 200u) << c.what << ": " << reply.body;
        } else {
            EXPECT_EQ(reply.status, c.error == too_many ? 422u : 415u) << c.what;
            EXPECT_EQ(reply.json(), (json{{"error", c.error}})) << c.what;
        }
    }
}

// A viewer decodes a picture whole however small it is drawn: the server serves a copy no larger
// than the page shows that kind of image, upright, of the first frame, and of nothing but pixels.
TEST(Images, ViewersAreServedACopyNoLargerThanThePageShowsIt) {
    ServerOptions options = TestServer::dev_options();
    options.limits.uploads_per_hour = 1000;
    TestServer server(options);
    // The expected samples when the picture keeps its orientation: red, green, blue and white in
    // reading order, each as r,g,b,a at full opacity.
    const std::string quarters = "255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255";
    struct Case {
        const char* what;
        const char* kind;
        std::string bytes;
        std::pair<unsigned, unsigned> size;  // of the copy
        std::string corners;                 // the colours of its quarters: top left, top right, bottom left, right
    };
    // An avatar is scaled down to at most 512 x 512 = 262144 pixels, keeping its shape: 4032 x
    // 3024 becomes 591 x 443 (261813), 2048 x 256 becomes 1448 x 181 and 1200 x 600 becomes 724 x
    // 362 (262088 each), while 64 x 32 stays whole.
    const Case cases[] = {
        {"a phone photo", "avatar", jpeg_picture(4032, 3024), {591, 443}, quarters},
        {"a phone photo as a banner", "banner", jpeg_picture(4032, 3024), {1306, 979}, quarters},
        {"a photo taken upright, stored on its side",
         "avatar",
         jpeg_picture(4032, 3024, {.orientation = 6}),
         {443, 591},
         "0,0,255,255 255,0,0,255 255,255,255,255 0,255,0,255"},
        {"a GIF of two frames as large as served",
         "avatar",
         gif_picture(4096, 4096, 2, true),
         {512, 512},
         "255,0,0,255 0,255,0,255 0,0,255,255 0,0,0,0"},
        {"an animated PNG",
         "avatar",
         png_picture(1000, 1000, 3, true),
         {512, 512},
         "255,0,0,255 0,255,0,255 0,0,255,255 0,0,0,0"},
        {"an animated WebP", "avatar", webp_picture(1200, 600, 2), {724, 362}, quarters},
        {"a lossless WebP", "avatar", webp_picture(64, 32, 1, true), {64, 32}, quarters},
        {"a banner of the usual shape", "banner", png_picture(1500, 500), {1500, 500}, quarters},
        {"a wide avatar keeps its height", "avatar", png_picture(2048, 256), {1448, 181}, quarters},
    };
    // A banner may be larger, 1306 x 979 from the same photo, and 1500 x 500 stays whole;
    // orientation 6 swaps width and height and moves the quarter colours, as the copy is served
    // upright.
    for (const auto& c : cases) {
        const auto reply = upload(server.port(), c.kind, c.bytes);
        ASSERT_EQ(reply.status, 200u) << c.what << ": " << reply.body;
        const std::string url = reply.json()["url"];
        // The path is cut out of the returned address, so the fetch goes to the test server
        // whatever base the address names.
        const auto image = request(server.port(), "GET", url.substr(url.find("/v1/img/")));
        EXPECT_EQ(image.headers.at("content-type"), "image/webp") << c.what;
        const auto served = decode_served(image.body);
        ASSERT_TRUE(served) << c.what;
        EXPECT_EQ(std::pair(served->width, served->height), c.size) << c.what;
        const std::uint32_t w = served->width, h = served->height;
        // Samples the centre of each quarter, away from the borders between the quarters.
        EXPECT_EQ(served->at(w / 4, h / 4) + " " + served->at(3 * w / 4, h / 4) + " " + served->at(w / 4, 3 * h / 4) +
                      " " + served->at(3 * w / 4, 3 * h / 4),
                  c.corners)
            << c.what;
    }
}

// Whatever rides along with the pixels stays behind: metadata, and another file appended.
TEST(Images, TheCopyHoldsNothingButThePicture) {
    TestServer server;
    // A marker that must appear nowhere in the served copy, carried in a JPEG comment and in
    // markup appended after a PNG's end.
    const std::string secret = "ruvo-secret-51.5074N-0.1278W";
    const std::pair<const char*, std::string> cases[] = {
        {"a JPEG comment", jpeg_picture(64, 64, {.comment = secret})},
        {"a page appended to a PNG", png_picture(64, 64) + "<html><script>" + secret + "</script></html>"},
    };
    for (const auto& [what, bytes] : cases) {
        const auto reply = upload(server.port(), "avatar", bytes);
        ASSERT_EQ(reply.status, 200u) << what;
        const std::string url = reply.json()["url"];
        const auto image = request(server.port(), "GET", url.substr(url.find("/v1/img/")));
        // Both uploads succeed, so what goes is the extra content, not the picture.
        EXPECT_EQ(image.body.find(secret), std::string::npos) << what;
        EXPECT_EQ(image.body.find("<script>"), std::string::npos) << what;
    }
}

// A file that ends before its pixels do, or whose pixels are broken, is no picture to serve.
TEST(Images, RefusesPicturesWhosePixelsCannotBeReadWhole) {
    ServerOptions options = TestServer::dev_options();
    options.limits.uploads_per_hour = 1000;
    TestServer server(options);
    // Keeps the first half of a file: its headers read, but its pixels end early.
    const auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
    std::string bad_crc = png_picture(64, 64);
    // A PNG ends with a 12-byte end chunk (length, type, checksum) right after the previous
    // chunk's 4-byte checksum, so 20 bytes from the end is inside that chunk's data, and flipping
    // bits there breaks its checksum.
    bad_crc[bad_crc.size() - 12 - 8] ^= 0x55;  // in the image data, before the end chunk and its checksum
    const std::pair<const char*, std::string> cases[] = {
        {"a PNG cut in half", half(png_picture(640, 480))},
        {"a PNG whose image data fails its checksum", bad_crc},
        {"a JPEG cut in half", half(jpeg_picture(640, 480))},
        {"a progressive JPEG cut in half", half(jpeg_picture(640, 480, {.progressive = true}))},
        {"a GIF cut in half", half(gif_picture(640, 480))},
        {"a WebP cut in half", half(webp_picture(640, 480))},
        {"an animated WebP cut in half", half(webp_picture(640, 480, 2))},
        {"a file cut after its headers", png_file(64, 64)},
    };
    // Every unreadable file gets 415 not-image, never the 422 of a picture too large.
    for (const auto& [what, bytes] : cases) {
        const auto reply = upload(server.port(), "avatar", bytes);
        EXPECT_EQ(reply.status, 415u) << what;
        EXPECT_EQ(reply.json(), (json{{"error", "not-image"}})) << what;
    }
}

TEST(Images, RefusesPastTheUploadLimit) {
    ServerOptions options = TestServer::dev_options();
    // With 2 uploads per hour, an avatar and a banner use the limit up and the third, an avatar
    // again, is refused, so one count covers both kinds.
    options.limits.uploads_per_hour = 2;
    TestServer server(options);
    EXPECT_EQ(upload(server.port(), "avatar", png).status, 200u);
    EXPECT_EQ(upload(server.port(), "banner", gif).status, 200u);
    const auto refused = upload(server.port(), "avatar", jpeg);
    EXPECT_EQ(refused.status, 429u);
    EXPECT_EQ(refused.json(), (json{{"error", "too-many-uploads"}}));
}

// A replaced image is deleted once nobody shows it any more.
TEST(Images, AReplacedImageGoesOnceNobodyUsesIt) {
    ServerOptions options = TestServer::dev_options();
    options.limits.uploads_per_hour = 1000;
    TestServer server(options);
    const Headers bia = bearer("dev:bia:Bia");
    // Uploads and returns the id, the part of the address after its last slash.
    const auto upload_id = [&](const std::string& kind, const std::string& bytes, const Headers& who) {
        const std::string url = upload(server.port(), kind, bytes, who).json()["url"];
        return url.substr(url.rfind('/') + 1);
    };
    const auto served = [&](const std::string& id) { return request(server.port(), "GET", "/v1/img/" + id).status; };

    const std::string first = upload_id("avatar", png, ana);
    const std::string second = upload_id("avatar", jpeg, ana);
    // Ana's first avatar is referred to by no field once replaced, so it is deleted at once.
    EXPECT_EQ(served(first), 404u) << "the replaced avatar is still stored";
    EXPECT_EQ(served(second), 200u);

    // Still the same user's banner: kept until it is replaced there too.
    const std::string both = upload_id("banner", gif, ana);
    // The GIF already stored as Ana's banner comes back under the same id as an avatar, and the
    // JPEG avatar it replaces goes.
    EXPECT_EQ(upload_id("avatar", gif, ana), both);
    EXPECT_EQ(served(second), 404u);
    upload_id("avatar", png, ana);
    EXPECT_EQ(served(both), 200u);
    upload_id("banner", jpeg, ana);
    EXPECT_EQ(served(both), 404u);

    // Still another user's image: kept for them.
    const std::string shared = upload_id("avatar", webp, bia);
    EXPECT_EQ(upload_id("avatar", webp, ana), shared);
    upload_id("avatar", gif, ana);
    // Ana has moved her avatar to another picture, but Bia's avatar still refers to the WebP.
    EXPECT_EQ(served(shared), 200u);
}

// A dropped image is no longer served once no profile shows it, while a profile that shows the
// same content keeps it.
TEST(Images, ADroppedImageGoesOnceNobodyShowsIt) {
    TestServer server;
    const Headers bia = bearer("dev:bia:Bia");
    const auto upload_id = [&](const std::string& kind, const Headers& who) {
        const std::string url = upload(server.port(), kind, png, who).json()["url"];
        return url.substr(url.rfind('/') + 1);
    };
    const auto drop = [&](const char* kind, const Headers& who) {
        // A body such as {"avatar":null} drops that image from the profile.
        const std::string body = std::string(R"({")") + kind + R"(":null})";
        ASSERT_EQ(request(server.port(), "POST", "/v1/me/profile", who, body).status, 200u) << body;
    };
    const auto served = [&](const std::string& id) { return request(server.port(), "GET", "/v1/img/" + id).status; };

    // One PNG fills Ana's avatar and banner and Bia's avatar under a single id, and each drop then
    // removes one of the three references.
    const std::string id = upload_id("avatar", ana);
    EXPECT_EQ(upload_id("banner", ana), id);
    EXPECT_EQ(upload_id("avatar", bia), id);
    drop("avatar", ana);
    EXPECT_EQ(served(id), 200u) << "still Ana's banner";
    drop("banner", ana);
    EXPECT_EQ(served(id), 200u) << "still Bia's avatar";
    drop("avatar", bia);
    EXPECT_EQ(served(id), 404u) << "shown by nobody";
    // Uploaded again, it is stored again.
    EXPECT_EQ(upload_id("avatar", ana), id);
    EXPECT_EQ(served(id), 200u);
}

TEST(Images, UnknownOrMalformedAddressesAreNotFound) {
    TestServer server;
    // An unknown id of the right length, upper-case letters, an id one character short and an
    // encoded path climbing out of the directory all get the same 404 body.
    for (const std::string& id :
         {std::string(32, 'a'), std::string(32, 'A'), std::string(31, 'a'), std::string("..%2F..%2Fetc%2Fpasswd")}) {
        const auto reply = request(server.port(), "GET", "/v1/img/" + id);
        EXPECT_EQ(reply.status, 404u) << id;
        EXPECT_EQ(reply.json(), (json{{"error", "not-found"}}));
    }
}

TEST(DeleteAccount, RemovesTheUsersDataAndClosesTheirSockets) {
    TestServer server;
    const auto create = [&](const Headers& who) {
        return request(server.port(), "POST", "/v1/rooms", who, "{}").json()["code"].get<std::string>();
    };
    // Ana owns one room and reports Bia's, so deleting her has a room, a report, an image and her
    // sockets to remove.
    const std::string own = create(ana);
    const std::string other = create(bearer("dev:bia:Bia"));
    const std::string image_url = upload(server.port(), "avatar", png).json()["url"];
    ASSERT_EQ(request(server.port(), "POST", "/v1/rooms/" + other + "/report", ana, R"({"reason":"x"})").status, 200u);

    const auto reply = request(server.port(), "POST", "/v1/me/delete", ana, "{}");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.json(), json::object());

    EXPECT_FALSE(server.storage().find_user("dev-ana"));
    // Her own room goes with her, while Bia's room stays, cleared of the report she filed.
    EXPECT_FALSE(server.storage().find_room(own));
    EXPECT_TRUE(server.storage().find_room(other));
    EXPECT_EQ(server.storage().report_count(other), 0);
    // Her avatar, shown by no one else, is no longer served.
    EXPECT_EQ(request(server.port(), "GET", image_url.substr(image_url.find("/v1/"))).status, 404u);
    // Both her user sockets and her room's sockets are closed with the same code, 4003.
    EXPECT_EQ(server.gateway.closed_users(), (std::vector<std::pair<std::string, std::uint16_t>>{{"dev-ana", 4003}}));
    EXPECT_EQ(server.gateway.closed_rooms(), (std::vector<std::pair<std::string, std::uint16_t>>{{own, 4003}}));
}

}  // namespace
}  // namespace ruvo::rooms::test
