// The real ruvo-rooms program under hostile load: while one client attacks, its memory stays
// bounded, its CPU stays near what the same ordinary traffic costs without the attack, and an
// ordinary user keeps getting answers. Each attack here is short; bench/rooms-abuse runs them
// longer and prints the figures.

#include "attacks.h"
#include "rooms_process.h"
#include "test_images.h"
#include "test_server.h"
#include "user_shares.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace ruvo::rooms::test {
namespace {

using namespace std::chrono_literals;

const std::string kAttacker = "dev:mallory:Mallory";
// Growth of the server's resident memory that an attack may cause, and the slowest answer the
// ordinary user may get meanwhile (its 99th percentile): 500 ms, or ten times the slowest the
// same user gets without an attack when a loaded machine makes even that slow.
constexpr std::size_t kMemoryBoundKib = 32 * 1024;
constexpr double kOrdinaryP99Ms = 500;
constexpr double kOrdinaryP99OverQuiet = 10;

struct HostileLoad : ::testing::Test {
    TempDir dir;
    std::unique_ptr<RoomsProcess> server;
    std::string code;
    double quiet_p99_ms = 0;  // the ordinary user's, with no attack, in this run

    void start(ProcessSettings settings = {}) {
        settings.args.insert(settings.args.end(), {"--dev", "--db", dir.file("rooms.db")});
        server = std::make_unique<RoomsProcess>(RUVO_ROOMS_BINARY, settings);
        code = new_room(server->port(), "dev:host:Host");
        // Warm up: the threads and their memory arenas exist before anything is measured.
        OrdinaryUser warm(server->port(), code);
        std::this_thread::sleep_for(300ms);
        warm.stop();
        OrdinaryUser quiet(server->port(), code);
        std::this_thread::sleep_for(1s);
        quiet_p99_ms = percentile(quiet.stop(), 99);
    }

    double p99_bound_ms() const { return std::max(kOrdinaryP99Ms, kOrdinaryP99OverQuiet * quiet_p99_ms); }

    // Runs `attack` while an ordinary user asks for tickets, and checks the bounds.
    template <class Attack>
    void expect_held(const char* what, Attack attack, std::size_t memory_bound_kib = kMemoryBoundKib) {
        // What came before, such as the upload of an image to attack with, is not counted.
        server->reset_peak_rss();
        const std::size_t before = server->rss_kib();
        OrdinaryUser user(server->port(), code);
        attack();
        const auto latencies = user.stop();
        ASSERT_TRUE(server->running()) << what << " ended the server:\n" << server->output();
        const std::size_t peak = server->peak_rss_kib();
        EXPECT_LT(peak > before ? peak - before : 0, memory_bound_kib) << what;
        EXPECT_EQ(user.failures(), 0) << what;
        EXPECT_LT(percentile(latencies, 99), p99_bound_ms()) << what << "; without an attack " << quiet_p99_ms << " ms";
    }
};

TEST_F(HostileLoad, AnEndlessChunkExtensionIsCutOff) {
    start();
    for (const std::string& credential : {kAttacker, std::string()}) {
        FloodOutcome outcome;
        expect_held("endless chunk extension",
                    [&] { outcome = endless_chunk_extension(server->port(), credential, 512u << 20, 3s); });
        EXPECT_LT(outcome.bytes_sent, 4u << 20) << "the server kept reading";
        EXPECT_EQ(status_of(outcome.reply), credential.empty() ? 401u : 400u) << outcome.reply.substr(0, 60);
    }
}

TEST_F(HostileLoad, DeclaredUploadsReserveNothing) {
    start();
    // Without credentials each is refused at its header; with them the body is waited for,
    // and the 20 MB it declares are not set aside before they come.
    for (const std::string& credential : {std::string(), kAttacker}) {
        const auto before = static_cast<long>(server->virtual_kib());
        std::vector<std::unique_ptr<RawConnection>> held;
        expect_held("declared uploads", [&] { held = declared_uploads(server->port(), credential, 40); });
        EXPECT_LT(static_cast<long>(server->virtual_kib()) - before, 256 * 1024) << "set aside for bodies not sent";
        if (credential.empty()) {
            for (auto& connection : held) {
                const std::string answer = connection->receive_for(100ms);
                EXPECT_EQ(status_of(answer), 401u) << answer.substr(0, 60);
            }
        }
    }
}

TEST_F(HostileLoad, SilentMembersWithLongIdsDoNotGrowTheServer) {
    start();
    // Ids far beyond any page's, then the longest a room admits.
    for (const std::size_t id_bytes : {16000, 64}) {
        expect_held("silent members", [&] { silent_members(server->port(), kAttacker, code, 60, id_bytes, 10, 2s); });
    }
}

TEST_F(HostileLoad, SlowReadersOfALargeImageShareOneCopy) {
    start();
    // Images are public: anyone may ask for a large one many times over and read it slowly.
    const std::string path = uploaded_image(server->port(), kAttacker);
    // Enough readers that a copy each would pass the bound twice over.
    constexpr int kReaders = 100;
    RawConnection reader(server->port());
    reader.send(http_request("GET", path, "", ""));
    const std::size_t image_kib = reader.reply(30s).value_or("").size() / 1024;
    ASSERT_GT(kReaders * image_kib, 2 * kMemoryBoundKib);
    std::vector<std::unique_ptr<RawConnection>> held;
    expect_held("slow image readers", [&] { held = slow_readers(server->port(), path, "", kReaders); });
    // They are still served, at the pace they read.
    const std::string start_of_reply = held.front()->receive_for(200ms);
    EXPECT_EQ(status_of(start_of_reply), 200u) << start_of_reply.substr(0, 60);
}

TEST_F(HostileLoad, UploadsFromManyAccountsAtOnceAreDecodedInTurn) {
    start();
    // Decoding a large picture holds its thread for a second or more and tens of megabytes, and
    // accounts are cheap: many uploading at once must neither take every thread nor that much
    // memory each.
    const std::string picture = png_picture(4096, 4096);
    const auto upload = [&](const std::string& credential) {
        RawConnection connection(server->port());
        connection.send(http_request("POST", "/v1/me/image?kind=banner", credential, picture, false));
        return status_of(connection.reply(120s).value_or(""));
    };
    // One upload alone sets the measure of what a decode holds, in this run.
    server->reset_peak_rss();
    const std::size_t before = server->rss_kib();
    ASSERT_EQ(upload("dev:first:First"), 200u);
    const std::size_t one_decode_kib = server->peak_rss_kib() - std::min(before, server->peak_rss_kib());

    constexpr int kAccounts = 16;
    std::vector<unsigned> statuses(kAccounts);
    expect_held(
        "uploads from many accounts",
        [&] {
            std::vector<std::thread> uploaders;
            for (int i = 0; i < kAccounts; ++i) {
                uploaders.emplace_back([&, i] { statuses[i] = upload("dev:up" + std::to_string(i) + ":Up"); });
            }
            for (auto& uploader : uploaders) uploader.join();
        },
        2 * one_decode_kib + kMemoryBoundKib);
    // Each is stored or told to try again later ("too-many-uploads"), never left without an answer.
    for (const unsigned status : statuses) EXPECT_TRUE(status == 200u || status == 429u) << status;
    EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200u), 1);
}

TEST_F(HostileLoad, SlowReadersOfALargeFilmPageAreBoundedPerUser) {
    start();
    // Each reader of a film page gets its own copy, and one user may make the page near a megabyte.
    const std::size_t page = filled_film_page(server->port(), kAttacker);
    ASSERT_GT(page, 512u << 10);
    // Held at most: the user's share of unread replies and one more, and a page being built by
    // each of its requests under way; far from a copy for each of the readers.
    constexpr int kReaders = 120;
    const std::size_t bound_kib = (UserShareLimits{}.reply_bytes + page + UserShareLimits{}.requests * page) / 1024;
    ASSERT_LT(bound_kib, kReaders * page / 1024 / 3);
    std::vector<std::unique_ptr<RawConnection>> held;
    expect_held(
        "slow film page readers", [&] { held = slow_readers(server->port(), "/v1/film", kAttacker, kReaders); },
        bound_kib);
    // The first is served, at the pace it reads; those beyond the user's share are refused.
    EXPECT_EQ(status_of(held.front()->receive_for(200ms)), 200u);
    const std::string refused = held.back()->receive_for(200ms);
    EXPECT_EQ(status_of(refused), 429u) << refused.substr(0, 60);
    // Another user's page is still served meanwhile.
    RawConnection other(server->port());
    other.send(http_request("GET", "/v1/film", "dev:olga:Olga", ""));
    EXPECT_EQ(status_of(other.reply(5s).value_or("")), 200u);
}

TEST_F(HostileLoad, FastReadersOfALargeFilmPageDoNotHoldUpOthers) {
    start();
    // A page of megabytes costs the server work at every request; one user asking for it on
    // many connections at once must not keep everyone else waiting.
    ASSERT_GT(filled_film_page(server->port(), kAttacker), 512u << 10);
    int answered = 0;
    expect_held("fast film page readers",
                [&] { answered = fast_readers(server->port(), "/v1/film", kAttacker, 8, 3s); });
    EXPECT_GT(answered, 0);
}

TEST_F(HostileLoad, RunningOutOfDescriptorsDoesNotSpin) {
    start({.args = {}, .max_files = 96});
    OrdinaryUser probe(server->port(), code, /*keep_alive=*/true);
    const auto cpu_over = [&](auto&& during) {
        const double start_cpu = server->cpu_seconds();
        during();
        return server->cpu_seconds() - start_cpu;
    };
    const double idle = cpu_over([] { std::this_thread::sleep_for(1500ms); });
    std::vector<std::unique_ptr<RawConnection>> flood;
    const std::size_t lines_before = server->output_lines();
    const double flooded = cpu_over([&] {
        flood = idle_connections(server->port(), 200);
        std::this_thread::sleep_for(1500ms);
    });
    const auto latencies = probe.stop();
    // The kernel counts CPU in ticks: allow two of them when the baseline is below that.
    const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    EXPECT_LT(flooded, 3 * std::max(idle, 2 * tick)) << "idle " << idle << " s, flooded " << flooded << " s";
    EXPECT_LT(server->output_lines() - lines_before, 20u) << server->output().substr(0, 2000);
    EXPECT_EQ(probe.failures(), 0);
    EXPECT_LT(percentile(latencies, 99), p99_bound_ms()) << "without an attack " << quiet_p99_ms << " ms";

    // Once the flood is gone the server accepts again.
    flood.clear();
    RawConnection fresh(server->port());
    fresh.send(http_request("POST", "/v1/rooms/" + code + "/ticket", "dev:late:Late", "{}", false));
    const auto reply = fresh.reply(5s);
    EXPECT_EQ(status_of(reply.value_or("")), 200u);
}

TEST_F(HostileLoad, IdleConnectionsHoldLittleMemory) {
    // Strangers may open thousands of connections and send nothing: each costs what the server
    // must keep for it, not buffers set aside for requests that never come.
    constexpr int kConnections = 2000;
    constexpr std::size_t kBoundKibEach = 6;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 2 * kConnections);
    setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < kConnections + 100) GTEST_SKIP() << "only " << files.rlim_cur << " descriptors";
    start({.args = {}, .max_files = 2 * kConnections});

    const std::size_t before = server->rss_kib();
    const auto held = idle_connections(server->port(), kConnections);
    ASSERT_TRUE(std::all_of(held.begin(), held.end(), [](const auto& c) { return c->connected(); }));
    // Connections are accepted in turn: once a later one is answered, every idle one has its session.
    RawConnection later(server->port());
    later.send(http_request("POST", "/v1/rooms/" + code + "/ticket", "dev:late:Late", "{}", false));
    ASSERT_EQ(status_of(later.reply(10s).value_or("")), 200u);
    const std::size_t grown = server->rss_kib() - std::min(before, server->rss_kib());
    EXPECT_LT(grown, kBoundKibEach * kConnections) << grown / kConnections << " KiB a connection";
}

}  // namespace
}  // namespace ruvo::rooms::test
