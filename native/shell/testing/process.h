#pragma once

// Child processes for the shell's tests and benchmark: started in a process group of their
// own, read with deadlines, and always ended (the whole group) when dropped.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ruvo::testing {

using Clock = std::chrono::steady_clock;

// What a child reads on its standard input: nothing, or a pipe that stays open while the Child
// lives, for helpers that end when their input closes (so that they go with a crashed test).
enum class Input { none, held_open };

class Child {
public:
    // `env` replaces the environment entirely.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          Input input = Input::none);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Writes `line` and "\n" to the child's standard input (Input::held_open only).
    bool write_line(const std::string& line);
    // The next line of standard output (without its "\n"), or nullopt at the deadline or end.
    std::optional<std::string> read_line(Clock::time_point deadline);
    // Everything on standard error up to now (after the child ended: all of it).
    std::string stderr_text();
    // The exit code once the child ended; nullopt when it is still running at the deadline
    // or ended by a signal.
    std::optional<int> wait(Clock::time_point deadline);
    bool running();
    pid_t pid() const { return pid_; }

private:
    void drain_stderr();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_buffer_;
    std::string err_buffer_;
    bool reaped_ = false;
    int status_ = 0;
};

// The environment of this process as a map, to start children from.
std::map<std::string, std::string> current_environment();

class TempDir;
class VirtualDisplay;

// The environment for a test start of the program: this one's, without the program's own
// variables, on `display` and its session bus, with its folders and RUVO_E2E_INSTANCE =
// `instance`; GStreamer's plugin registry is shared between starts, as a user's cache keeps it.
std::map<std::string, std::string> program_environment(const VirtualDisplay& display, const TempDir& home,
                                                       const std::string& instance);

// A temporary folder, removed with everything in it when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A desktop session of our own: an X server on a free display (Xvfb -displayfd), a window
// manager when asked (full screen and minimum sizes need one), and a session bus. Without a bus
// GLib launches one for the display that outlives the test, with the keyring daemon that the
// credential store wakes on it; this bus and whatever it started (in its process group) end
// with the session, however the test ends.
class VirtualDisplay {
public:
    explicit VirtualDisplay(bool window_manager);
    const std::string& name() const { return name_; }  // ":N"; empty when Xvfb or the bus did not start
    const std::string& bus() const { return bus_address_; }

private:
    TempDir home_;  // the bus's daemons' folders (the keyring's files), never the user's
    std::optional<Child> xvfb_;
    std::optional<Child> wm_;
    std::optional<Child> bus_;
    std::string name_;
    std::string bus_address_;
};

}  // namespace ruvo::testing
