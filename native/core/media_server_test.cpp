#include "core/media_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace ruvo {
namespace {

struct Fetched {
    long status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request with libcurl, as the media engine would make it.
Fetched fetch(const std::string& url, const std::string& range = "", const char* method = "GET") {
    Fetched out;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    if (std::string(method) == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (std::string(method) != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    }
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* into) {
            static_cast<std::string*>(into)->append(data, n);
            return n;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t n, void* into) {
            const std::string line(data, n);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto start = line.find_first_not_of(' ', colon + 1);
                const auto end = line.find_last_not_of("\r\n");
                (*static_cast<std::map<std::string, std::string>*>(into))[name] =
                    start <= end ? line.substr(start, end - start + 1) : "";
            }
            return n;
        });
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    curl_easy_cleanup(curl);
    return out;
}

class MediaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "dropped");
        for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7 % 251);
        for (const auto& path : {clip, folder / "next to it.webm", folder / "dropped" / "a.mp4"})
            std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::create_directories(folder / "dropped" / "sub");
        scope.allow_file(clip);
        scope.allow_folder_entries(folder / "dropped");
        scope.set_media_base(server.base());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string url(const std::filesystem::path& file) { return scope.media_url(file).value_or(""); }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ruvo-media-" + std::to_string(getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path clip = folder / "clip #1 é.webm";
    std::string bytes;
    AssetScope scope;
    MediaServer server{scope};
};

TEST_F(MediaServerTest, ListensOnLoopbackBehindATokenOfItsOwn) {
    EXPECT_TRUE(server.host().starts_with("127.0.0.1:")) << server.host();
    const std::string token = server.base().substr(("http://" + server.host() + "/").size());
    EXPECT_EQ(token.size(), 65u) << token;  // 32 random bytes in hexadecimal, then "/"
    AssetScope other;
    EXPECT_NE(MediaServer(other).base().substr(server.base().size() - token.size()), token);
    // Only allowed files have an address at all.
    EXPECT_EQ(scope.media_url(folder / "next to it.webm"), std::nullopt);
}

TEST_F(MediaServerTest, ServesAnAllowedFileWholeAndInRanges) {
    const std::string size = std::to_string(bytes.size());
    struct Case {
        const char* range;
        long status;
        std::size_t from, length;  // of the file, for 200 and 206
        std::string content_range;
    };
    const Case cases[] = {
        {"", 200, 0, bytes.size(), ""},
        {"10-19", 206, 10, 10, "bytes 10-19/" + size},
        {"0-0", 206, 0, 1, "bytes 0-0/" + size},
        {"99990-", 206, 99990, 10, "bytes 99990-99999/" + size},
        {"-5", 206, 99995, 5, "bytes 99995-99999/" + size},
        {"50000-999999999", 206, 50000, 50000, "bytes 50000-99999/" + size},  // clipped to the end
        {"-999999", 206, 0, bytes.size(), "bytes 0-99999/" + size},
        {"100000-", 416, 0, 0, "bytes */" + size},  // starts past the end
        {"-0", 416, 0, 0, "bytes */" + size},
        {"0-1,5-6", 200, 0, bytes.size(), ""},  // several ranges: the whole file instead
        {"20-10", 200, 0, bytes.size(), ""},    // not a range at all: ignored
    };
    for (const Case& c : cases) {
        Fetched got = fetch(url(clip), c.range);
        EXPECT_EQ(got.status, c.status) << c.range;
        EXPECT_EQ(got.headers["content-range"], c.content_range) << c.range;
        EXPECT_EQ(got.headers["accept-ranges"], "bytes") << c.range;
        if (c.status == 416) continue;
        EXPECT_EQ(got.headers["content-type"], "video/webm") << c.range;
        EXPECT_EQ(got.headers["content-length"], std::to_string(c.length)) << c.range;
        EXPECT_TRUE(got.body == bytes.substr(c.from, c.length)) << c.range;
    }
    Fetched head = fetch(url(clip), "", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-length"], size);
    EXPECT_EQ(head.body, "");
    // An entry of a dropped folder, typed by its extension.
    Fetched dropped = fetch(url(folder / "dropped" / "a.mp4"), "0-3");
    EXPECT_EQ(dropped.status, 206);
    EXPECT_EQ(dropped.headers["content-type"], "video/mp4");
    EXPECT_EQ(dropped.body, bytes.substr(0, 4));
}

TEST_F(MediaServerTest, AnswersNothingButAllowedFilesWithTheToken) {
    const std::string base = server.base();
    const std::string root = "http://" + server.host() + "/";
    const std::string token = base.substr(root.size(), 64);
    const std::string encoded_clip = url(clip).substr(base.size());
    const std::string encoded_folder = url(folder / "dropped" / "a.mp4").substr(base.size());
    const std::string encoded_dropped = encoded_folder.substr(0, encoded_folder.size() - 5);  // ".../dropped"
    // A link in the dropped folder to a folder elsewhere: its "..", followed by the system, leads
    // beside that folder, out of the allowed ones.
    std::filesystem::create_directories(folder / "elsewhere" / "inner");
    std::ofstream(folder / "elsewhere" / "secret.webm") << "secret";
    std::filesystem::create_directory_symlink(folder / "elsewhere" / "inner", folder / "dropped" / "door");
    const std::pair<std::string, long> cases[] = {
        {root + encoded_clip, 404},                                          // no token
        {root + std::string(64, '0') + "/" + encoded_clip, 404},             // a wrong one
        {root + token.substr(0, 63) + "/" + encoded_clip, 404},              // a prefix of it
        {base + encoded_dropped + "%2F..%2F" + "next%20to%20it.webm", 404},  // out of the folder
        {base + encoded_dropped + "%2Fdoor%2F..%2Fsecret.webm", 404},        // through the link
        {base + encoded_dropped + "%2Fsub", 404},                            // a folder, not a file
        {base + encoded_dropped + "%2Fmissing.mp4", 404},                    // allowed but absent
        {base + "next%20to%20it.webm", 404},                                 // relative
        {base + encoded_clip + "%00", 404},
        {base + encoded_clip + "%zz", 404},
        {base + encoded_clip + "?x=1", 200},  // a query does not change the file
    };
    for (const auto& [address, status] : cases) EXPECT_EQ(fetch(address).status, status) << address;
    EXPECT_EQ(fetch(url(clip), "", "POST").status, 405);
}

TEST_F(MediaServerTest, AClientThatNeverFinishesItsRequestHoldsUpNobody) {
    const int stuck = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(server.host().substr(10))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string partial = "GET /" + std::string(10, 'x');
    ASSERT_EQ(write(stuck, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
    EXPECT_EQ(fetch(url(clip), "0-9").status, 206);
    close(stuck);
}

}  // namespace
}  // namespace ruvo
