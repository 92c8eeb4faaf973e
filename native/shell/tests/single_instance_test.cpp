// A second start against whoever holds the instance's place: a stuck or dying instance of the
// same user, what a crashed one left behind, or another user's process. The holder is a
// process of its own, forked here.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>

#include "core/command_line.h"
#include "core/instance_message.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uid_t kNobody = 65534;

enum class Holding {
    lock_only,      // the lock is held, no socket yet: an instance still starting
    bound_only,     // the socket exists, nobody listens
    never_accepts,  // listens, never accepts: connections wait in its queue
    queue_full,     // listens, never accepts, and its queue is already full
    answers,        // accepts, reads everything and answers "handled", as an instance would
};

std::string unique_suffix(const char* what) {
    static std::atomic<int> counter{0};
    return std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

std::string instance_name(const std::string& suffix) {
    return instance_endpoint_name() + "." + suffix;
}

EnvLookup lookup(std::map<std::string, std::string> env) {
    return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        const auto found = env.find(std::string(name));
        return found == env.end() ? std::nullopt : std::optional(found->second);
    };
}

// Where a holder sits: a socket `name` in `folder` beside its lock file, or, with no folder,
// the abstract socket name that earlier versions used.
struct Place {
    std::string folder;
    std::string name;
};

// A process that holds the place, running as `uid` from before it listens. What it reads from
// a connection comes back through `received()`.
class Holder {
public:
    Holder(const Place& place, Holding holding, uid_t uid) {
        int ready[2], data[2];
        if (pipe(ready) != 0 || pipe(data) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(data[0]);
            serve(place, holding, uid, ready[1], data[1]);  // never returns
        }
        close(ready[1]);
        close(data[1]);
        data_ = data[0];
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        ready_ = poll(&p, 1, 5000) == 1 && read(ready[0], &byte, 1) == 1 && byte == 'R';
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (data_ >= 0) close(data_);
    }
    bool ready() const { return ready_; }

    // Everything the holder has read from its connections so far.
    std::string received() {
        std::string bytes;
        char buffer[4096];
        pollfd p{data_, POLLIN, 0};
        while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            const ssize_t n = read(data_, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

private:
    // Runs in the forked child: system calls only.
    [[noreturn]] static void serve(const Place& place, Holding holding, uid_t uid, int ready, int data) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length;
        if (place.folder.empty()) {
            place.name.copy(address.sun_path + 1, place.name.size());
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + place.name.size());
        } else {
            const std::string path = place.folder + "/" + place.name;
            const int lock = open((path + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
            if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) _exit(1);
            path.copy(address.sun_path, sizeof address.sun_path - 1);
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (holding != Holding::lock_only && bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(1);
        // A listener's credentials are those it has when it listens.
        if (uid != getuid() && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(1);
        if (holding != Holding::lock_only && holding != Holding::bound_only &&
            listen(fd, holding == Holding::queue_full ? 0 : 4) != 0)
            _exit(1);
        if (holding == Holding::queue_full) {
            for (int i = 0; i < 64; ++i) {
                const int filler = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) break;
            }
        }
        (void)!write(ready, "R", 1);
        if (holding != Holding::answers) {
            for (;;) pause();
        }
        for (;;) {
            const int client = accept(fd, nullptr, nullptr);
            if (client < 0) continue;
            char buffer[4096];
            ssize_t n;
            pollfd p{client, POLLIN, 0};
            while (poll(&p, 1, 500) == 1 && (n = read(client, buffer, sizeof buffer)) > 0) {
                (void)!write(data, buffer, static_cast<std::size_t>(n));
                (void)!write(client, "\1", 1);
            }
            close(client);
        }
    }

    pid_t pid_ = -1;
    int data_ = -1;
    bool ready_ = false;
};

// Lines the page says, until "done".
std::vector<std::string> page_lines(Child& child, Clock::time_point deadline) {
    std::vector<std::string> lines;
    while (const auto line = child.read_line(deadline)) {
        if (line->starts_with("loaded ") || line->starts_with("{\"arrivals_us\"")) continue;
        lines.push_back(*line);
        if (*line == "done") break;
    }
    return lines;
}

// The page says its pending join, then waits for a forwarded link and says that one.
constexpr const char* kJoinScript =
    "(async () => {\n"
    "  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);\n"
    "  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20)\n"
    "    await new Promise((r) => setTimeout(r, 20));\n"
    "  say(JSON.stringify(await window.ruvo.takeJoin()));\n"
    "  if (!window.e2eWaitForJoin) return say('done');\n"
    "  const joined = new Promise((resolve) => window.ruvo.onJoin(resolve));\n"
    "  // Calls are handled in order: once this subscription is in place, onJoin's is too.\n"
    "  await window.__RUVO_SHELL__.listen('ruvo-join', () => undefined);\n"
    "  say('ready-for-join');\n"
    "  say('joined ' + (await joined));\n"
    "  say('done');\n"
    "})();\n";

struct FolderCase {
    const char* name;
    bool runtime_set;
    mode_t runtime_mode;
    uid_t runtime_owner;  // kOwnUser: this user's
    bool cache_home_set;  // otherwise ~/.cache
    int fallback_before;  // -1: absent; otherwise its mode, this user's or kNobody's
    uid_t fallback_owner;
    const char* expected;  // "runtime", "fallback" or "none"
    bool needs_root;
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};
constexpr uid_t kOwnUser = static_cast<uid_t>(-1);

class InstanceFolder : public ::testing::TestWithParam<FolderCase> {};

// The folder must be this user's and closed to others: anyone who can create a file in it can
// stand in for the running instance.
TEST_P(InstanceFolder, IsOnlyEverAFolderOfTheUsersOwnClosedToOthers) {
    const FolderCase& c = GetParam();
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root";
    const TempDir home;
    const std::string runtime = home.path() + "/run";
    const std::string cache = c.cache_home_set ? home.path() + "/cache" : home.path() + "/.cache";
    const std::string fallback = cache + "/" + instance_endpoint_name();
    std::map<std::string, std::string> env{{"HOME", home.path()}};
    if (c.runtime_set) {
        std::filesystem::create_directory(runtime);
        ASSERT_EQ(chmod(runtime.c_str(), c.runtime_mode), 0);
        if (c.runtime_owner != kOwnUser) {
            ASSERT_EQ(chown(runtime.c_str(), c.runtime_owner, c.runtime_owner), 0);
        }
        env["XDG_RUNTIME_DIR"] = runtime;
    }
    if (c.cache_home_set) env["XDG_CACHE_HOME"] = cache;
    if (c.fallback_before >= 0) {
        std::filesystem::create_directories(fallback);
        ASSERT_EQ(chmod(fallback.c_str(), static_cast<mode_t>(c.fallback_before)), 0);
        if (c.fallback_owner != kOwnUser) {
            ASSERT_EQ(chown(fallback.c_str(), c.fallback_owner, c.fallback_owner), 0);
        }
    }

    const auto folder = gtk::instance_folder(lookup(env));

    const std::string expected = c.expected;
    if (expected == "none") {
        EXPECT_EQ(folder, std::nullopt);
        return;
    }
    EXPECT_EQ(folder, expected == "runtime" ? runtime : fallback);
    struct stat info {};
    ASSERT_EQ(stat(folder.value_or("").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Instances, InstanceFolder,
    ::testing::Values(
        FolderCase{"RuntimeFolderOfTheUser", true, 0700, kOwnUser, false, -1, kOwnUser, "runtime", false},
        FolderCase{"NoRuntimeFolder", false, 0, kOwnUser, false, -1, kOwnUser, "fallback", false},
        FolderCase{"NoRuntimeFolderCacheHomeSet", false, 0, kOwnUser, true, -1, kOwnUser, "fallback", false},
        FolderCase{"RuntimeFolderOthersMayEnter", true, 0711, kOwnUser, false, -1, kOwnUser, "fallback", false},
        FolderCase{"RuntimeFolderOpenToAll", true, 01777, kOwnUser, false, -1, kOwnUser, "fallback", false},
        FolderCase{"RuntimeFolderOfAnotherUser", true, 0700, kNobody, false, -1, kOwnUser, "fallback", true},
        // An earlier folder of ours that was left open is closed again.
        FolderCase{"OwnFallbackLeftOpen", false, 0, kOwnUser, false, 0755, kOwnUser, "fallback", false},
        FolderCase{"FallbackOfAnotherUser", false, 0, kOwnUser, false, 0700, kNobody, "none", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnreachableCase {
    const char* name;
    Holding holding;
    milliseconds at_least;  // the second start's own bound
    friend void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }
};

class SecondStart : public ::testing::TestWithParam<UnreachableCase> {};

// A stuck instance of the same user holds the lock. Before it needs a display, the second start
// gives up within its bounds and ends with 0.
TEST_P(SecondStart, GivesUpWithinItsBoundsAndEndsWithZero) {
    const TempDir home;
    const std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}};
    const auto folder = gtk::instance_folder(lookup(env));
    ASSERT_TRUE(folder);
    const std::string suffix = unique_suffix("stuck");
    Holder holder({*folder, instance_name(suffix)}, GetParam().holding, getuid());
    ASSERT_TRUE(holder.ready());

    const auto started = Clock::now();
    auto program_env = env;
    program_env["RUVO_E2E_INSTANCE"] = suffix;
    Child second({RUVO_E2E_BINARY, "ruvo://join/K7MP2XQ9"}, program_env);
    // 40 looks and the send limit, with room for a loaded or two-core machine where starting the
    // program alone can take seconds; a start that hangs stays far beyond this.
    EXPECT_EQ(second.wait(started + kInstanceLookInterval * kInstanceLooks + kInstanceSendLimit + seconds(15)), 0)
        << second.stderr_text();
    EXPECT_GE(Clock::now() - started, GetParam().at_least);
    EXPECT_EQ(second.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Instances, SecondStart,
    ::testing::Values(
        // 40 looks 25 ms apart find no socket, or nobody listening on it.
        UnreachableCase{"StillStarting", Holding::lock_only, kInstanceLookInterval*(kInstanceLooks - 1)},
        UnreachableCase{"SocketButNobodyListens", Holding::bound_only, kInstanceLookInterval*(kInstanceLooks - 1)},
        // Every look finds the queue full: looking must not wait for room in it.
        UnreachableCase{"QueueNeverEmpties", Holding::queue_full, kInstanceLookInterval*(kInstanceLooks - 1)},
        // Found, but the message is never handled: the send gives up after its limit.
        UnreachableCase{"InstanceNeverAnswers", Holding::never_accepts, kInstanceSendLimit}),
    [](const auto& info) { return std::string(info.param.name); });

struct StrangerCase {
    const char* name;
    const char* place;  // "abstract", "runtime" (a folder of the stranger's), "open-runtime" (01777)
    Holding holding;
    friend void PrintTo(const StrangerCase& c, std::ostream* os) { *os << c.name; }
};

class SecondStartAgainstAStranger : public ::testing::TestWithParam<StrangerCase> {};

// Another user got somewhere first, wherever it could: the user's own start hands it nothing,
// runs as an instance of its own, and its link is its own pending join.
TEST_P(SecondStartAgainstAStranger, HandsNothingOverAndRunsOnItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "running the stranger as another user needs root";
    const StrangerCase& c = GetParam();
    const TempDir home;
    const std::string suffix = unique_suffix("stranger");
    const std::string runtime = home.path() + "/run";
    std::optional<std::string> runtime_env;
    Place place{"", instance_endpoint_name() + "." + std::to_string(getuid()) + "." + suffix};
    if (c.place != std::string("abstract")) {
        const bool open = c.place == std::string("open-runtime");
        std::filesystem::create_directory(runtime);
        ASSERT_EQ(chmod(runtime.c_str(), open ? 01777 : 0700), 0);
        if (!open) {
            ASSERT_EQ(chown(runtime.c_str(), kNobody, kNobody), 0);
        }
        place = {runtime, instance_name(suffix)};
        runtime_env = runtime;
    }
    Holder stranger(place, c.holding, kNobody);
    ASSERT_TRUE(stranger.ready());
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    std::ofstream(home.path() + "/own-join.js") << kJoinScript;
    auto env = program_environment(display, home, suffix);
    env.erase("XDG_RUNTIME_DIR");
    if (runtime_env) env["XDG_RUNTIME_DIR"] = *runtime_env;
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_E2E_SCRIPT"] = home.path() + "/own-join.js";

    Child start({RUVO_E2E_BINARY, "ruvo://join/k7mp2xq9"}, env);
    EXPECT_EQ(page_lines(start, Clock::now() + seconds(60)), (std::vector<std::string>{"\"K7MP2XQ9\"", "done"}))
        << start.stderr_text();
    EXPECT_EQ(start.wait(Clock::now() + seconds(20)), 0);
    EXPECT_EQ(stranger.received(), "");
}

INSTANTIATE_TEST_SUITE_P(Instances, SecondStartAgainstAStranger,
                         ::testing::Values(
                             // The name that earlier versions used, which any user could bind.
                             StrangerCase{"BoundTheAbstractName", "abstract", Holding::bound_only},
                             StrangerCase{"FilledTheAbstractNamesQueue", "abstract", Holding::queue_full},
                             // $XDG_RUNTIME_DIR names a folder that another user owns, or that anyone may write.
                             StrangerCase{"HoldsTheRuntimeFolder", "runtime", Holding::bound_only},
                             StrangerCase{"AnswersInTheRuntimeFolder", "runtime", Holding::answers},
                             StrangerCase{"HoldsTheNameInAnOpenRuntimeFolder", "open-runtime", Holding::queue_full}),
                         [](const auto& info) { return std::string(info.param.name); });

// However a stranger came to listen in the user's own folder, the second start sees its
// credentials and sends nothing.
TEST(SecondStartAgainstAStranger, ChecksTheListenersCredentials) {
    if (geteuid() != 0) GTEST_SKIP() << "running the stranger as another user needs root";
    const TempDir home;
    const auto folder = gtk::instance_folder(lookup({{"HOME", home.path()}}));
    ASSERT_TRUE(folder);
    const std::string name = instance_name(unique_suffix("listener"));
    Holder stranger({*folder, name}, Holding::answers, kNobody);
    ASSERT_TRUE(stranger.ready());

    EXPECT_EQ(gtk::forward_to_running_instance(*folder, name, InstanceMessage{"/", {"ruvo", "ruvo://join/K7MP2XQ9"}}),
              gtk::SecondStart::stranger);
    EXPECT_EQ(stranger.received(), "");
}

// A crashed instance left its socket and lock file behind: the next start takes the place over,
// and a start after that hands its link to it.
TEST(SingleInstance, TakesOverWhatACrashedInstanceLeftAndThenReceivesLinks) {
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    const std::string suffix = unique_suffix("stale");
    auto env = program_environment(display, home, suffix);
    env.erase("XDG_RUNTIME_DIR");
    const auto folder = gtk::instance_folder(lookup(env));
    ASSERT_TRUE(folder);
    {
        Holder crashed({*folder, instance_name(suffix)}, Holding::answers, getuid());
        ASSERT_TRUE(crashed.ready());
    }  // killed: socket and lock file stay
    ASSERT_TRUE(std::filesystem::is_socket(*folder + "/" + instance_name(suffix)));

    std::ofstream(home.path() + "/join.js") << "window.e2eWaitForJoin = true;\n" << kJoinScript;
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_E2E_SCRIPT"] = home.path() + "/join.js";
    Child first({RUVO_E2E_BINARY, "ruvo://join/k7mp2xq9"}, env);
    std::vector<std::string> lines;
    std::optional<int> second_start;
    while (const auto line = first.read_line(Clock::now() + seconds(60))) {
        if (line->starts_with("loaded ") || line->starts_with("{\"arrivals_us\"")) continue;
        lines.push_back(*line);
        if (*line == "ready-for-join") {
            Child second({RUVO_E2E_BINARY, "ruvo://join/abcdefgh"}, env);
            second_start = second.wait(Clock::now() + seconds(20));
            // The start that opened no window says where its link went.
            EXPECT_EQ(second.read_line(Clock::now() + seconds(5)), std::string(kHandedLinkLine));
        }
        if (*line == "done") break;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"\"K7MP2XQ9\"", "ready-for-join", "joined ABCDEFGH", "done"}))
        << first.stderr_text();
    EXPECT_EQ(second_start, 0);
    EXPECT_EQ(first.wait(Clock::now() + seconds(20)), 0);
}

}  // namespace
}  // namespace ruvo::testing
