// The real ruvo-rooms program: help, refused configurations, serving, and a clean end on
// SIGTERM and SIGINT.

#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace ruvo::rooms::test {
namespace {

// A child process of the program with its stderr on a pipe.
class Program {
public:
    explicit Program(std::vector<std::string> args, std::vector<std::string> env = {}) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDERR_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(RUVO_ROOMS_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(RUVO_ROOMS_BINARY, argv.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(fd_);
    }

    // Reads output until `pattern` matches (answering its first group) or the program ends.
    std::string wait_for(const std::regex& pattern) {
        char chunk[512];
        while (true) {
            std::smatch m;
            if (std::regex_search(output_, m, pattern)) return m.size() > 1 ? m[1].str() : m[0].str();
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return {};
            output_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The exit status after the program ended on its own; -1 when it ended by a signal.
    int wait_exit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        char chunk[512];
        ssize_t n;
        while ((n = read(fd_, chunk, sizeof chunk)) > 0) output_.append(chunk, static_cast<std::size_t>(n));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void signal(int sig) { kill(pid_, sig); }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool exited_ = false;
    std::string output_;
};

TEST(Program, ExplainsItself) {
    Program program({"--help"});
    EXPECT_EQ(program.wait_exit(), 0);
    for (const char* flag :
         {"--listen", "--db", "--dev", "--firebase-project", "--firebase-keys", "RUVO_ROOMS_LISTEN", "RUVO_ROOMS_DB"}) {
        EXPECT_NE(program.output().find(flag), std::string::npos) << flag;
    }
}

TEST(Program, RefusesConfigurationsItCannotServe) {
    const std::vector<std::string> cases[] = {
        {"--bogus"},
        {"--listen", "nowhere"},
        {"--listen", "0.0.0.0:0"},    // development mode stays on loopback unless asked
        {"--firebase-project", "p"},  // a project needs its keys
    };
    for (const auto& args : cases) {
        Program program(args);
        EXPECT_EQ(program.wait_exit(), 2) << args[0];
    }
}

TEST(Program, ServesUntilTerminatedAndKeepsItsRooms) {
    TempDir dir;
    const std::string db = dir.file("rooms.db");
    const std::regex listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    std::string code;
    for (const int sig : {SIGTERM, SIGINT}) {
        Program program({"--listen", "127.0.0.1:0"}, {"RUVO_ROOMS_DB=" + db});
        const std::string port_text = program.wait_for(listening);
        ASSERT_FALSE(port_text.empty()) << program.output();
        const auto port = static_cast<unsigned short>(std::stoi(port_text));
        if (code.empty()) {
            const auto reply = request(port, "POST", "/v1/rooms", bearer("dev:ana:Ana"), "{}");
            ASSERT_EQ(reply.status, 201u);
            code = reply.json()["code"];
        } else {
            const auto reply = request(port, "POST", "/v1/rooms/" + code + "/ticket", bearer("dev:bia:Bia"), "{}");
            EXPECT_EQ(reply.status, 200u) << reply.body;
        }
        program.signal(sig);
        EXPECT_EQ(program.wait_exit(), 0) << program.output();
    }
}

}  // namespace
}  // namespace ruvo::rooms::test
