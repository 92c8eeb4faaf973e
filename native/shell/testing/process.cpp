#include "shell/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ruvo::testing {
namespace {

int poll_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads what is there without blocking; false at end of stream.
bool read_available(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, Input input) {
    int in[2] = {-1, -1}, out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (input == Input::held_open) {
        if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // A child that has died must fail the test with its own output, not end the test
        // process with SIGPIPE on the next line written to it.
        signal(SIGPIPE, SIG_IGN);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child's errno when it could not start, through a pipe that its exec closes.
    int failed[2];
    if (pipe2(failed, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // Between fork and exec: system calls only.
        setpgid(0, 0);
        // Ends with the test, however the test ends (a crash, a kill, Ctrl-C, which reach only
        // the test's own group): then an X server or a session bus no longer outlives it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int input_fd = in[0] >= 0 ? in[0] : open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (dup2(input_fd, 0) >= 0 && dup2(out[1], 1) >= 0 && dup2(err[1], 2) >= 0)
            execve(args[0], args.data(), envp.data());
        const int error = errno;
        (void)!::write(failed[1], &error, sizeof error);
        _exit(127);
    }
    close(failed[1]);
    int error = pid_ < 0 ? errno : 0;
    if (pid_ > 0) {
        while (read(failed[0], &error, sizeof error) < 0 && errno == EINTR) {
        }
    }
    close(failed[0]);
    close(out[1]);
    close(err[1]);
    if (in[0] >= 0) close(in[0]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
    if (error != 0) {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
        reaped_ = true;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

Child::~Child() {
    if (!reaped_) {
        kill(-pid_, SIGTERM);
        if (!wait(Clock::now() + std::chrono::seconds(3))) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    // Whatever the child left in its group goes with it.
    if (pid_ > 0) kill(-pid_, SIGKILL);
    if (in_ >= 0) close(in_);
    close(out_);
    close(err_);
}

bool Child::write_line(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> Child::read_line(Clock::time_point deadline) {
    for (;;) {
        if (const auto nl = out_buffer_.find('\n'); nl != std::string::npos) {
            std::string line = out_buffer_.substr(0, nl);
            out_buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        const int n = poll(&p, 1, poll_ms(deadline));
        if (n == 0) return std::nullopt;
        if (n < 0 && errno == EINTR) continue;
        if (!read_available(out_, out_buffer_) && out_buffer_.find('\n') == std::string::npos) return std::nullopt;
    }
}

void Child::drain_stderr() {
    read_available(err_, err_buffer_);
}

std::string Child::stderr_text() {
    drain_stderr();
    return err_buffer_;
}

bool Child::running() {
    if (reaped_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

std::optional<int> Child::wait(Clock::time_point deadline) {
    while (running()) {
        drain_stderr();
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    drain_stderr();
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

std::map<std::string, std::string> current_environment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

namespace {

// `env` with its own folders in `home`, none of the user's.
void use_folders_in(std::map<std::string, std::string>& env, const TempDir& home) {
    env["HOME"] = home.path();
    env["XDG_DATA_HOME"] = home.path() + "/data";
    env["XDG_CACHE_HOME"] = home.path() + "/cache";
    env["XDG_CONFIG_HOME"] = home.path() + "/config";
}

}  // namespace

std::map<std::string, std::string> program_environment(const VirtualDisplay& display, const TempDir& home,
                                                       const std::string& instance) {
    auto env = current_environment();
    for (const char* name : {"RUVO_ROOMS", "RUVO_DEV_USER", "RUVO_ROOM", "RUVO_SRC", "RUVO_MULTI", "WAYLAND_DISPLAY"})
        env.erase(name);
    env["DISPLAY"] = display.name();
    env["DBUS_SESSION_BUS_ADDRESS"] = display.bus();
    use_folders_in(env, home);
    env["GTK_A11Y"] = "none";
    env["NO_AT_BRIDGE"] = "1";
    // No accessibility bus either: WebKit asks the session bus to start one whatever GTK_A11Y
    // says, unless an address is given. Nothing listens at this one.
    env["AT_SPI_BUS_ADDRESS"] = "unix:path=" + home.path() + "/no-accessibility-bus";
    env["RUVO_E2E_INSTANCE"] = instance;
    // A user's GStreamer keeps its plugin registry in their cache; a fresh cache per start would
    // rescan every plugin before the first video loads (seconds on a loaded machine).
    if (!env.contains("GST_REGISTRY"))
        env["GST_REGISTRY"] = (std::filesystem::temp_directory_path() / "ruvo-test-gst-registry.bin").string();
    return env;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ruvo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

VirtualDisplay::VirtualDisplay(bool window_manager) {
    auto env = current_environment();
    xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                           "-nolisten", "tcp", "-noreset"},
                  env);
    const auto number = xvfb_->read_line(Clock::now() + std::chrono::seconds(20));
    if (!number || number->empty()) return;
    const std::string name = ":" + *number;
    env["DISPLAY"] = name;
    if (window_manager) {
        wm_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, env);
        // openbox says nothing when it is ready; it takes over the screen within moments.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // In the foreground, so that it stays in the group that ends with it; the daemons it starts
    // on demand (the keyring) stay in that group too, and leave once their bus has gone.
    use_folders_in(env, home_);
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    bus_.emplace(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"},
        env);
    const auto address = bus_->read_line(Clock::now() + std::chrono::seconds(20));
    if (!address || address->empty()) return;
    bus_address_ = *address;
    name_ = name;
}

}  // namespace ruvo::testing
