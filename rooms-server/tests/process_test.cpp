// The real ruvo-rooms program: help, refused configurations, serving, and a clean end on
// SIGTERM and SIGINT.

#include "test_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

namespace ruvo::rooms::test {
namespace {

// A child process of the program with its stderr on a pipe.
class Program {
public:
    // `cores`: when not 0, the program may run on only that many of the cores this test may.
    explicit Program(std::vector<std::string> args, std::vector<std::string> env = {}, int cores = 0) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDERR_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            if (cores > 0) pin_to(cores);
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
    // Its threads at this moment.
    int threads() const {
        const auto tasks = std::filesystem::path("/proc") / std::to_string(pid_) / "task";
        return static_cast<int>(std::distance(std::filesystem::directory_iterator(tasks), {}));
    }
    const std::string& output() const { return output_; }

private:
    static void pin_to(int cores) {
        cpu_set_t allowed, pinned;
        CPU_ZERO(&pinned);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            CPU_SET(cpu, &pinned);
            ++kept;
        }
        sched_setaffinity(0, sizeof pinned, &pinned);
    }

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

// Two servers on one database would each keep their own live rooms: a room's members would be
// split between them. The second one refuses to start, whatever path names the file.
TEST(Program, ASecondServerOnTheSameDatabaseRefusesToStart) {
    TempDir dir;
    const std::string db = dir.file("rooms.db");
    const std::regex listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    Program first({"--listen", "127.0.0.1:0", "--db", db});
    ASSERT_FALSE(first.wait_for(listening).empty()) << first.output();

    std::filesystem::create_symlink(db, dir.file("other-name.db"));
    for (const std::string& path : {db, dir.file("other-name.db")}) {
        Program second({"--listen", "127.0.0.1:0", "--db", path});
        EXPECT_EQ(second.wait_exit(), 1) << second.output();
        EXPECT_NE(second.output().find("another ruvo-rooms"), std::string::npos) << second.output();
    }
    // Once the first has ended, the file is free again.
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0) << first.output();
    Program again({"--listen", "127.0.0.1:0", "--db", db});
    EXPECT_FALSE(again.wait_for(listening).empty()) << again.output();
}

// The database holds every user's private records, and a lock on it keeps the server from
// starting: another local user may neither read it nor take its lock, whatever the umask.
TEST(Program, KeepsItsDatabaseFilesFromOtherUsers) {
    TempDir dir;
    const std::string db = dir.file("rooms.db");
    const mode_t umask_before = ::umask(022);
    Program program({"--listen", "127.0.0.1:0", "--db", db});
    ::umask(umask_before);
    const std::string port_text = program.wait_for(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    ASSERT_FALSE(port_text.empty()) << program.output();
    const auto port = static_cast<unsigned short>(std::stoi(port_text));
    ASSERT_EQ(request(port, "POST", "/v1/rooms", bearer("dev:ana:Ana"), "{}").status, 201u);
    for (const std::string& path : {db, db + "-wal", db + "-shm"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 077, 0u) << path << " is open to others: " << std::oct << (info.st_mode & 0777);
    }
}

// A server pinned to a few cores runs as many threads as it has cores to run them on.
TEST(Program, RunsThreadsForTheCoresItMayUseNotForTheMachine) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 3) GTEST_SKIP() << "needs three cores to pin to fewer";
    const std::regex listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    std::vector<int> threads;
    for (const int cores : {1, 2, 3}) {
        Program program({"--listen", "127.0.0.1:0", "--db", ":memory:"}, {}, cores);
        ASSERT_FALSE(program.wait_for(listening).empty()) << program.output();
        threads.push_back(program.threads());
    }
    // The live rooms have a thread per core, and the HTTP side one per core from two on.
    EXPECT_EQ(threads[1] - threads[0], 1) << threads[0] << " " << threads[1];
    EXPECT_EQ(threads[2] - threads[1], 2) << threads[1] << " " << threads[2];
}

}  // namespace
}  // namespace ruvo::rooms::test
