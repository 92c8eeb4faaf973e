#pragma once
// The real ruvo-rooms program as a child process on a free loopback port, with what the
// kernel says of its memory and CPU. Its output is collected on a thread of its own, so that
// a server that writes a lot never blocks on a full pipe.

#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ruvo::rooms::test {

struct ProcessSettings {
    std::vector<std::string> args;  // after --listen 127.0.0.1:0
    std::optional<rlim_t> max_files;
};

class RoomsProcess {
public:
    RoomsProcess(const std::string& binary, ProcessSettings settings);
    ~RoomsProcess();  // kills it if it still runs
    RoomsProcess(const RoomsProcess&) = delete;
    RoomsProcess& operator=(const RoomsProcess&) = delete;

    unsigned short port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool running() const;

    std::size_t rss_kib() const;       // resident now
    std::size_t peak_rss_kib() const;  // highest resident so far
    void reset_peak_rss();             // the highest so far becomes the resident now
    std::size_t virtual_kib() const;   // address space reserved
    double cpu_seconds() const;        // user and system time so far

    // Everything it wrote so far, and the number of lines of it.
    std::string output() const;
    std::size_t output_lines() const;

private:
    std::size_t status_kib(const char* field) const;
    void collect();

    pid_t pid_ = -1;
    int output_fd_ = -1;
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    std::string output_;
    std::size_t lines_ = 0;
    std::thread collector_;
};

}  // namespace ruvo::rooms::test
