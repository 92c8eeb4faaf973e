#include "core/media_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/testing/raw_http.h"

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

// Any local program may connect: a chunk line or a trailer that never ends is cut off at a
// bound, as a header is, instead of growing the program until it dies.
TEST_F(MediaServerTest, AnEndlessChunkLineOrTrailerIsCutOff) {
    const int port = std::stoi(server.host().substr(server.host().find(':') + 1));
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::size_t before = testing::peak_rss_kib();
    for (const std::string& endless : {head + "1;ext=", head + "0\r\nX-Trailer: "}) {
        // What the kernel's buffers on both ends take is not the server's doing.
        EXPECT_LT(testing::flood_after(port, endless, 256u << 20), 24u << 20) << "the server kept reading";
    }
    EXPECT_LT(testing::peak_rss_kib() - before, 32u * 1024);
    EXPECT_EQ(fetch(url(clip)).body, bytes);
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

// A connection to 127.0.0.1:port that sends nothing; -1 when it cannot be made.
int idle_connection(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

unsigned short port_of(const std::string& url) {
    return static_cast<unsigned short>(std::stoi(url.substr(std::string("http://127.0.0.1:").size())));
}

// The program starts other processes (the engine's web and network processes): none may get
// the server's sockets, or it could take the page's requests, token and all.
TEST_F(MediaServerTest, ItsSocketsAreNotHandedToProcessesTheProgramStarts) {
    const unsigned short port = port_of(server.base());
    const int waiting = idle_connection(port);
    ASSERT_GE(waiting, 0);
    // Answered, so the connection made before it has been taken too.
    ASSERT_EQ(fetch(url(clip), "0-9").status, 206);
    int servers = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || address.sin_family != AF_INET ||
            ntohs(address.sin_port) != port)
            continue;
        ++servers;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GE(servers, 2);  // the listening socket and the waiting connection
    close(waiting);
}

// A media server in a process of its own that may open at most `max_files` descriptors, as
// the program would be when something else in it has used most of them; with `exhausted` it
// has none left at all. It serves one file, whose address `url()` gives.
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& file, rlim_t max_files, bool exhausted) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe_fds[0]);
            const rlimit limit{max_files, max_files};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(1);
            AssetScope scope;
            scope.allow_file(file);
            MediaServer server(scope);
            scope.set_media_base(server.base());
            const std::string line = scope.media_url(file).value_or("") + "\n";
            if (exhausted)
                while (dup(0) >= 0) {
                }
            (void)!write(pipe_fds[1], line.data(), line.size());
            for (;;) pause();
        }
        close(pipe_fds[1]);
        char buffer[4096];
        pollfd p{pipe_fds[0], POLLIN, 0};
        ssize_t n = 0;
        if (poll(&p, 1, 10000) == 1) n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 1) url_.assign(buffer, static_cast<std::size_t>(n) - 1);
        close(pipe_fds[0]);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& url() const { return url_; }

    // Processor time it has used so far, user and system.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) ticks += std::stod(field);  // utime and stime
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    std::string url_;
};

class MediaServerUnderLoad : public MediaServerTest {};

// Any local process may connect. However many connections sit idle, a real client is still
// served, and the server does not run out of descriptors keeping them.
TEST_F(MediaServerUnderLoad, ThousandIdleConnectionsDoNotStopARealClient) {
    constexpr int kIdle = 1000;
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < kIdle + 100) GTEST_SKIP() << "this test opens " << kIdle << " connections";
    const ServerProcess server(clip, 512, /*exhausted=*/false);
    ASSERT_FALSE(server.url().empty());

    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i)
        if (const int fd = idle_connection(port_of(server.url())); fd >= 0) idle.push_back(fd);
    EXPECT_EQ(idle.size(), static_cast<std::size_t>(kIdle));
    const Fetched got = fetch(server.url(), "10-19");
    EXPECT_EQ(got.status, 206);
    EXPECT_EQ(got.body, bytes.substr(10, 10));
    for (const int fd : idle) close(fd);
}

// With no descriptor left, accepting fails at once every time: the server waits between tries
// instead of spinning on a core. The bound is far above a waiting server's few milliseconds and
// far below a spinning one's whole second.
TEST_F(MediaServerUnderLoad, NoDescriptorsLeftDoesNotSpin) {
    const ServerProcess server(clip, 64, /*exhausted=*/true);
    ASSERT_FALSE(server.url().empty());
    std::vector<int> waiting;  // accepted by the system, never by the server
    for (int i = 0; i < 4; ++i) waiting.push_back(idle_connection(port_of(server.url())));
    const double before = server.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LT(server.cpu_seconds() - before, 0.5);
    for (const int fd : waiting) close(fd);
}

}  // namespace
}  // namespace ruvo
