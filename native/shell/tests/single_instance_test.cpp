// A second start against whoever holds the instance name: a stuck or dying instance of the
// same user, or another user's process. The holder is a process of its own, forked here.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <fstream>

#include "core/instance_message.h"
#include "shell/single_instance.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uid_t kNobody = 65534;

enum class Holding {
    bound_only,     // the name is taken, nobody listens
    never_accepts,  // listens, never accepts: connections wait in its queue
    queue_full,     // listens, never accepts, and its queue is already full
    answers,        // accepts, reads everything and answers "handled", as an instance would
};

std::string unique_suffix(const char* what) {
    static std::atomic<int> counter{0};
    return std::string(what) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// A process that holds the instance name as `uid`. What it reads from a connection comes back
// through `received()`.
class Holder {
public:
    Holder(const std::string& suffix, Holding holding, uid_t uid) {
        const std::string name = gtk::instance_name_for_user(instance_endpoint_name()) + "." + suffix;
        int ready[2], data[2];
        if (pipe(ready) != 0 || pipe(data) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(data[0]);
            serve(name, holding, uid, ready[1], data[1]);  // never returns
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
    [[noreturn]] static void serve(const std::string& name, Holding holding, uid_t uid, int ready, int data) {
        if (uid != getuid() && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path + 1, name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(1);
        if (holding != Holding::bound_only && listen(fd, holding == Holding::queue_full ? 0 : 4) != 0) _exit(1);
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

struct UnreachableCase {
    const char* name;
    Holding holding;
    milliseconds at_least;  // the second start's own bound
    friend void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }
};

class SecondStart : public ::testing::TestWithParam<UnreachableCase> {};

// Before it needs a display: the second start gives up within its bounds and ends with 0.
TEST_P(SecondStart, GivesUpWithinItsBoundsAndEndsWithZero) {
    const std::string suffix = unique_suffix("stuck");
    Holder holder(suffix, GetParam().holding, getuid());
    ASSERT_TRUE(holder.ready());

    const TempDir home;
    const auto started = Clock::now();
    Child second({RUVO_E2E_BINARY, "ruvo://join/K7MP2XQ9"},
                 {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}, {"RUVO_E2E_INSTANCE", suffix}});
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
        // 40 looks 25 ms apart find nobody.
        UnreachableCase{"NameHeldButNobodyListens", Holding::bound_only, kInstanceLookInterval*(kInstanceLooks - 1)},
        // Every look finds the queue full: looking must not wait for room in it.
        UnreachableCase{"QueueNeverEmpties", Holding::queue_full, kInstanceLookInterval*(kInstanceLooks - 1)},
        // Found, but the message is never handled: the send gives up after its limit.
        UnreachableCase{"InstanceNeverAnswers", Holding::never_accepts, kInstanceSendLimit}),
    [](const auto& info) { return std::string(info.param.name); });

// Another user bound the name first: the user's own start hands it nothing and runs as an
// instance of its own, its link its own pending join.
TEST(SecondStartAgainstAStranger, HandsNothingOverAndRunsOnItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "running the stranger as another user needs root";
    const std::string suffix = unique_suffix("stranger");
    Holder stranger(suffix, Holding::answers, kNobody);
    ASSERT_TRUE(stranger.ready());
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    std::ofstream(home.path() + "/own-join.js")
        << "(async () => {\n"
           "  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);\n"
           "  for (let waited = 0; !window.ruvo && waited < 10000; waited += 20)\n"
           "    await new Promise((r) => setTimeout(r, 20));\n"
           "  say(JSON.stringify(await window.ruvo.takeJoin()));\n"
           "  say('done');\n"
           "})();\n";
    auto env = program_environment(display.name(), home, suffix);
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_E2E_SCRIPT"] = home.path() + "/own-join.js";

    Child start({RUVO_E2E_BINARY, "ruvo://join/k7mp2xq9"}, env);
    std::vector<std::string> lines;
    while (const auto line = start.read_line(Clock::now() + seconds(60))) {
        if (line->starts_with("loaded ") || line->starts_with("{\"arrivals_us\"")) continue;
        lines.push_back(*line);
        if (*line == "done") break;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"\"K7MP2XQ9\"", "done"})) << start.stderr_text();
    EXPECT_EQ(start.wait(Clock::now() + seconds(20)), 0);
    EXPECT_EQ(stranger.received(), "");
}

}  // namespace
}  // namespace ruvo::testing
