/*
 * Starts the server binary as a child process whose stdout and stderr both feed one pipe. A
 * collector thread reads that pipe and appends to a shared buffer under a mutex, and every
 * accessor copies from that buffer under the same mutex. The constructor asks for port 0 and polls
 * the output for the "listening on" line to learn the port the kernel chose. It gives up after ten
 * seconds or when the child has exited, and throws with what the child wrote. The destructor kills
 * and reaps the child before joining the collector, which ends only at end of file. Memory and CPU
 * figures are read from the child's files under /proc.
 */
#include "rooms_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace ruvo::rooms::test {

RoomsProcess::RoomsProcess(const std::string& binary, ProcessSettings settings) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    // Port 0 lets the kernel pick a free port, which the server then prints.
    std::vector<std::string> args{binary, "--listen", "127.0.0.1:0"};
    args.insert(args.end(), settings.args.begin(), settings.args.end());
    pid_ = fork();
    if (pid_ == 0) {
        // Both streams go to the same pipe, so output() holds them interleaved in the order
        // written.
        dup2(fds[1], STDERR_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // Soft and hard limit are set alike before exec, so the server inherits them and cannot
        // raise them back.
        if (settings.max_files) {
            const rlimit limit{*settings.max_files, *settings.max_files};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        std::vector<char*> argv;
        // The pointers point into the child's copy of args, which lives until exec replaces the
        // process.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only if exec failed. _exit skips the destructors of the copied parent state, and
        // the parent then sees the child gone and throws.
        _exit(127);
    }
    // The parent must drop its write end; otherwise read would never see end of file after the
    // child dies, and the collector would never return.
    close(fds[1]);
    output_fd_ = fds[0];
    collector_ = std::thread([this] { collect(); });

    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each poll copies the whole output, up to the 1 MiB kept.
        const std::string said = output();
        std::smatch m;
        if (std::regex_search(said, m, listening)) {
            port_ = static_cast<unsigned short>(std::stoi(m[1].str()));
            return;
        }
        // A child that has exited will never print the line, so waiting on is pointless.
        if (!running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("ruvo-rooms did not start: " + output());
}

RoomsProcess::~RoomsProcess() {
    if (pid_ > 0) {
        // SIGKILL cannot be caught, so waitpid returns promptly. If running() already reaped the
        // child, this waitpid simply fails.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // Joins once read returns 0, which happens when the dead child's write ends are closed.
    collector_.join();
    close(output_fd_);
}

bool RoomsProcess::running() const {
    // waitpid with WNOHANG answers 0 while the child lives. The call that sees it exited also
    // reaps it, and later calls fail with -1; both read as not running.
    return waitpid(pid_, nullptr, WNOHANG) == 0;
}

void RoomsProcess::collect() {
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(output_fd_, chunk, sizeof chunk);
        // 0 is end of file and -1 an error; either ends the thread.
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        // Keep the start and count the rest: a flood of lines must not fill the test's memory.
        if (output_.size() < 1024 * 1024) output_.append(chunk, static_cast<std::size_t>(n));
        // Lines are counted even after the buffer stops growing, so output_lines() can exceed the
        // lines in output().
        lines_ += static_cast<std::size_t>(std::count(chunk, chunk + n, '\n'));
    }
}

std::string RoomsProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::size_t RoomsProcess::output_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t RoomsProcess::status_kib(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // A line such as "VmRSS:   1234 kB": stoul skips the spaces and stops at " kB", giving
        // 1234.
        if (line.starts_with(prefix)) return std::stoul(line.substr(prefix.size()));
    }
    // Also answered when the file cannot be opened, as once the process is gone.
    return 0;
}

std::size_t RoomsProcess::rss_kib() const {
    return status_kib("VmRSS");
}

std::size_t RoomsProcess::peak_rss_kib() const {
    return status_kib("VmHWM");
}

void RoomsProcess::reset_peak_rss() {
    // Writing 5 to clear_refs makes the kernel reset VmHWM to the current resident size.
    std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5";
}

std::size_t RoomsProcess::virtual_kib() const {
    return status_kib("VmSize");
}

double RoomsProcess::cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: count fields from the closing parenthesis.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    // Ticks per second from sysconf: 250 ticks at 100 per second give 2.5 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace ruvo::rooms::test
