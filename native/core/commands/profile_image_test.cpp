/*
 * Tests picking a profile image through the fake shell's dialog and uploading it to the fixture's
 * loopback rooms server. Each test writes its files into its own temporary folder, named after the
 * process id and the test, and the folder is removed afterwards. The pick helper sets the dialog's
 * next answer before it runs the command, and upload sends a kind, so a test reads as a pick
 * followed by an upload. The assertions check both the reply text and the requests the server
 * recorded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/commands/pick_profile_image.h"
#include "core/testing/rooms_fixture.h"

namespace ruvo {
namespace {

using testing::LoopbackHttpServer;
using testing::RoomsCommands;

// The same limit as kMaxProfileImageBytes, written out again so the tests pin its number: 20 *
// 1024 * 1024 = 20,971,520 bytes.
constexpr std::uintmax_t kLimit = 20 * 1024 * 1024;

class ProfileImages : public RoomsCommands {
public:
    // This is built along with the fixture for each test, so every test gets its own folder, and
    // the pid keeps test processes that run at the same time apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ruvo-images-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override {
        RoomsCommands::SetUp();
        std::filesystem::create_directories(folder);
    }
    // remove_all deletes the folder together with every file the test wrote in it, including the
    // large sized ones.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = folder / name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned; binary mode keeps every byte value unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A file of `size` bytes that takes no room on disk.
    std::filesystem::path sized(const std::string& name, std::uintmax_t size) {
        const auto path = file(name, "");
        // Growing an empty file gives the requested length without writing the bytes, so a file of
        // the limit plus one byte is cheap to make.
        std::filesystem::resize_file(path, size);
        return path;
    }
    std::string pick(const std::optional<std::filesystem::path>& choice) {
        // The fake dialog answers with this choice; nullopt plays a cancelled dialog.
        shell.next_pick = choice;
        return reply("pick_profile_image");
    }
    std::string upload(const std::string& kind = "avatar") {
        return reply("upload_profile_image", nlohmann::json{{"kind", kind}}.dump());
    }
};

TEST_F(ProfileImages, PickAllowsTheFileKeepsItAndAnswersItsPreviewAddress) {
    // The name holds a space, a plus, a backslash, a colon and a non-ASCII letter, so the preview
    // shows how each one is encoded.
    const auto image = file("a b+c\\d:é.png", "\x89PNG");
    EXPECT_FALSE(assets.allows(image));

    std::string encoded_folder;
    for (const char c : folder.string()) encoded_folder += c == '/' ? std::string("%2F") : std::string(1, c);
    // Expected: the space becomes %20 rather than '+', '+' becomes %2B, the backslash %5C, the
    // colon %3A, and é its two UTF-8 bytes %C3%A9.
    EXPECT_EQ(
        pick(image),
        nlohmann::json(
            {{"ok", true}, {"preview", "ruvo-asset://localhost/" + encoded_folder + "%2Fa%20b%2Bc%5Cd%3A%C3%A9.png"}})
            .dump());
    // The asset scheme may serve the file only after a successful pick.
    EXPECT_TRUE(assets.allows(image));
    ASSERT_EQ(shell.dialogs.size(), 1u);
    EXPECT_EQ(shell.dialogs[0].name, "Imagens");
    EXPECT_EQ(shell.dialogs[0].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif"}));

    // The upload body is exactly the picked file's bytes, which shows that the pick stored this
    // path.
    EXPECT_EQ(upload(), R"({"ok":true,"url":null})");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body, "\x89PNG");
}

// One refused pick: a label, how to get the dialog's answer (it takes the fixture so that it can
// make a sized file), and the exact reply.
struct RefusedPick {
    const char* what;
    std::function<std::optional<std::filesystem::path>(ProfileImages&)> choice;
    std::string reply;
};

// A pick that fails leaves the earlier pick for the upload, and allows nothing new.
TEST_F(ProfileImages, ARefusedPickKeepsTheEarlierOne) {
    // The three refusals keep_picked and the dialog can give: cancel, a size over the limit, and a
    // relative path.
    const RefusedPick cases[] = {
        {"cancelled", [](ProfileImages&) { return std::nullopt; }, R"({"error":"cancel","ok":false})"},
        {"one byte too big", [](ProfileImages& t) { return t.sized("big.png", kLimit + 1); },
         R"({"error":"too-big","ok":false})"},
        {"not a local path", [](ProfileImages&) { return std::filesystem::path("relative/x.png"); },
         R"({"error":"path","ok":false})"},
    };
    for (const auto& c : cases) {
        // The content ends with the case label, so the later upload body proves which pick it
        // used; the same file is rewritten on each round.
        const auto earlier = file("earlier.gif", std::string("GIF89a") + c.what);
        EXPECT_EQ(nlohmann::json::parse(pick(earlier))["ok"], true) << c.what;
        // The choice is made only after the earlier pick, so the large file exists only in its own
        // case.
        const auto chosen = c.choice(*this);
        EXPECT_EQ(pick(chosen), c.reply) << c.what;
        // A cancelled dialog has no path to check.
        if (chosen) {
            EXPECT_FALSE(assets.allows(*chosen)) << c.what;
        }

        // The upload still sends the earlier file, so a refused pick left the stored path as it
        // was.
        EXPECT_EQ(upload(), R"({"ok":true,"url":null})") << c.what;
        EXPECT_EQ(requests().back().body, std::string("GIF89a") + c.what);
    }
}

struct UploadCase {
    std::string kind;
    int status;
    std::string server_body;
    std::string reply;
};

TEST_F(ProfileImages, UploadSendsThePickedBytesAndAnswersByTheReplyRule) {
    // From these cases: a 2xx answer passes on its url member whatever its type, and answers null
    // where the body has none or is not JSON; a failing status passes on a string error and
    // otherwise answers "http".
    const UploadCase cases[] = {
        {"avatar", 200, R"({"url":"http://r.example/v1/img/0123456789abcdef0123456789abcdef","id":"x"})",
         R"({"ok":true,"url":"http://r.example/v1/img/0123456789abcdef0123456789abcdef"})"},
        {"banner", 201, "{}", R"({"ok":true,"url":null})"},
        {"avatar", 204, "", R"({"ok":true,"url":null})"},
        {"banner", 200, "not json", R"({"ok":true,"url":null})"},
        {"avatar", 200, R"({"url":[1]})", R"({"ok":true,"url":[1]})"},
        {"avatar", 415, R"({"error":"not-image"})", R"({"error":"not-image","ok":false})"},
        {"banner", 413, R"({"error":"too-big"})", R"({"error":"too-big","ok":false})"},
        {"avatar", 429, R"({"error":"too-many-uploads"})", R"({"error":"too-many-uploads","ok":false})"},
        {"avatar", 500, "<html>oops", R"({"error":"http","ok":false})"},
        {"avatar", 302, R"({"error":7})", R"({"error":"http","ok":false})"},
    };
    // Every byte value, so that nothing is re-encoded on the way.
    std::string bytes;
    // All 256 byte values, including 0 and those above 127, so any text conversion would change
    // the body.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (const auto& c : cases) {
        const std::string what = c.kind + " " + std::to_string(c.status) + " " + c.server_body;
        rooms_answer(c.status, c.server_body);
        // A fresh pick on each round, because each upload uses up its pick.
        pick(file("face.webp", bytes));
        EXPECT_EQ(upload(c.kind), c.reply) << what;
        const auto sent = requests();
        ASSERT_FALSE(sent.empty()) << what;
        EXPECT_EQ(sent.back().method, "POST") << what;
        EXPECT_EQ(sent.back().target, "/v1/me/image?kind=" + c.kind) << what;
        EXPECT_EQ(sent.back().authorization, "Bearer dev:7:Ana") << what;
        EXPECT_EQ(sent.back().content_type, "application/octet-stream") << what;
        EXPECT_EQ(sent.back().body, bytes) << what;
    }
    // One request per case, so no upload was retried.
    EXPECT_EQ(requests().size(), std::size(cases));
}

// A reply cut off after its status is judged by the status; the part of the body that came
// counts for nothing.
TEST_F(ProfileImages, AnUploadReplyCutOffAfterItsStatus) {
    // 200 still answers a null url although the part that came names one, and 415 answers "http"
    // rather than the "not-image" in that part.
    const std::pair<int, std::string> cases[] = {
        {200, R"({"ok":true,"url":null})"},
        {415, R"({"error":"http","ok":false})"},
    };
    for (const auto& [status, expected] : cases) {
        rooms_answer_raw(
            LoopbackHttpServer::cut_response(status, R"({"url":"http://r.example/x","error":"not-image"})"));
        pick(file("face.webp", "bytes"));
        EXPECT_EQ(upload(), expected) << status;
    }
}

// A pick serves one upload that gets past its kind check, whatever becomes of it.
TEST_F(ProfileImages, APickIsUsedUpByOneUpload) {
    const auto image = file("me.png", "\x89PNG me");
    pick(image);
    // Kinds that differ in case or spacing, an empty kind and an unknown name are refused with
    // "kind" and leave the pick in place.
    for (const char* kind : {"Avatar", "avatar ", "", "profile"}) {
        EXPECT_EQ(upload(kind), R"({"error":"kind","ok":false})") << kind;
    }
    // A kind that is not a string is refused as a bad argument rather than answered.
    EXPECT_TRUE(call("upload_profile_image", R"({"kind":null})").result.refused);
    EXPECT_TRUE(call("upload_profile_image", R"({"kind":1})").result.refused);
    // This first upload past the kind check uses up the pick, so the next one finds nothing.
    EXPECT_EQ(upload("banner"), R"({"ok":true,"url":null})");
    EXPECT_EQ(upload("banner"), R"({"error":"nothing-picked","ok":false})");

    pick(image);
    // The file is gone by the time of the upload: it fails with "read" and still uses up the pick.
    std::filesystem::remove(image);
    EXPECT_EQ(upload(), R"({"error":"read","ok":false})") << "the file vanished after the pick";
    EXPECT_EQ(upload(), R"({"error":"nothing-picked","ok":false})");

    pick(file("grows.png", "\x89PNG"));
    // The upload checks the size again, so growing past the limit after the pick is caught there.
    std::filesystem::resize_file(folder / "grows.png", kLimit + 1);
    EXPECT_EQ(upload(), R"({"error":"too-big","ok":false})") << "the file grew past the limit after the pick";

    // file_size fails for a folder, and keep_picked lets an unreadable size through, so the
    // refusal comes only at upload, as "read".
    pick(folder);
    EXPECT_EQ(upload(), R"({"error":"read","ok":false})") << "a folder is no file to send";

    // gone.png was never written; its size can't be read, so the pick is accepted and the upload
    // fails.
    pick(image.parent_path() / "gone.png");
    EXPECT_EQ(upload(), R"({"error":"read","ok":false})") << "picked while its metadata could not be read";

    pick(file("again.png", "\x89PNG"));
    // Signed out, the upload answers "signed-out" and still uses up the pick, as the next line
    // shows.
    state->dev_user.reset();
    EXPECT_EQ(upload(), R"({"error":"signed-out","ok":false})");
    state->dev_user = DevUser{"7", "Ana"};
    EXPECT_EQ(upload(), R"({"error":"nothing-picked","ok":false})");

    EXPECT_EQ(requests().size(), 1u) << "only the one upload that had its file reached the server";
}

TEST_F(ProfileImages, ExactlyTwentyMebibytesPassBothChecks) {
    // The pick refuses only a size above the limit, so exactly 20,971,520 bytes pass it and the
    // upload sends them all.
    pick(sized("exact.png", kLimit));
    EXPECT_EQ(upload(), R"({"ok":true,"url":null})");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].body.size(), kLimit);
}

// The upload has a time-out of its own, longer than the client's for every other request.
TEST_F(ProfileImages, TheUploadOutlastsTheClientsTimeOut) {
    // The server answers after 1.5 s, five times the 300 ms set on the rooms client below.
    LoopbackHttpServer slow([](const std::string&, const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return LoopbackHttpServer::response(200, R"({"url":"late"})");
    });
    state->rooms_url = slow.url("");
    // Only the rooms client is shortened: report_room through it ends in "timed out", while the
    // upload, with its own time-out, waits the 1.5 s and answers "late".
    state->rooms_http = HttpClient::create(std::chrono::milliseconds(300)).value();
    const std::string refused = reply("report_room", R"({"code":"K7MP2XQ9","reason":"x"})");
    EXPECT_NE(refused.find("timed out"), std::string::npos) << refused;

    pick(file("slow.png", "\x89PNG"));
    EXPECT_EQ(upload(), R"({"ok":true,"url":"late"})");
}

}  // namespace
}  // namespace ruvo
