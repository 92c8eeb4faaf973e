// A second start when the running instance cannot be reached: it gives up within its bounds
// and ends with exit code 0, before it needs a display.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "core/instance_message.h"
#include "shell/single_instance.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using std::chrono::milliseconds;

// Holds an instance name the way a stuck or dying instance would.
class HeldName {
public:
    HeldName(const std::string& suffix, bool listening) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const std::string name = gtk::instance_name_for_user(instance_endpoint_name()) + "." + suffix;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path + 1, name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && (!listening || listen(fd_, 4) == 0);
    }
    ~HeldName() { close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

struct UnreachableCase {
    const char* name;
    bool listening;         // accepts connections but never reads them
    milliseconds at_least;  // the second start's own bound
    friend void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }
};

class SecondStart : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(SecondStart, GivesUpWithinItsBoundsAndEndsWithZero) {
    static std::atomic<int> counter{0};
    const std::string suffix = "stuck-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const HeldName held(suffix, GetParam().listening);
    ASSERT_TRUE(held.bound());

    const TempDir home;
    const auto started = Clock::now();
    Child second({RUVO_E2E_BINARY, "ruvo://join/K7MP2XQ9"},
                 {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}, {"RUVO_E2E_INSTANCE", suffix}});
    EXPECT_EQ(second.wait(started + std::chrono::seconds(30)), 0) << second.stderr_text();
    EXPECT_GE(Clock::now() - started, GetParam().at_least);
    EXPECT_EQ(second.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Instances, SecondStart,
                         ::testing::Values(
                             // 40 looks 25 ms apart find nobody.
                             UnreachableCase{"NameHeldButNobodyListens", false,
                                             kInstanceLookInterval*(kInstanceLooks - 1)},
                             // Found, but the message is never handled: the send gives up after its limit.
                             UnreachableCase{"InstanceNeverAnswers", true, kInstanceSendLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvo::testing
