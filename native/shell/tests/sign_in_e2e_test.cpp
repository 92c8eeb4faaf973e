// The whole sign_in command in the real program under Xvfb: the desktop's https handler is a
// stand-in browser that plays the sign-in page, the identity service is the Firebase Auth
// emulator and the session is kept in a real gnome-keyring. Run through
// tests/identity-emulator/with-emulator.mjs and with-keyring.sh.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/session.h"
#include "shell/secret_store.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// The page calls these commands through the shell's channel, one after another, and
// reports each answer as {"<command>": answer}.
std::string page_script(const std::vector<std::string>& commands) {
    std::string script =
        "(async () => {\n"
        "  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);\n"
        "  for (let w = 0; !window.__RUVO_SHELL__ && w < 10000; w += 20)\n"
        "    await new Promise((r) => setTimeout(r, 20));\n"
        "  const shell = window.__RUVO_SHELL__;\n"
        "  const answer = (p) => p.then((v) => v, (e) => ({ refused: String(e) }));\n";
    for (const std::string& command : commands) {
        script += "  say(JSON.stringify({ " + command + ": await answer(shell.invoke('" + command + "', {})) }));\n";
    }
    return script + "  say('done');\n})();\n";
}

struct ProgramRun {
    json seen = json::object();  // every reported answer, merged
    std::string output;          // everything the program wrote to stdout and stderr
};

// Runs the program once with the page script, against the identity service at `identity`
// (the emulator unless named); `on_line` sees each line of output as it comes.
ProgramRun run_program(const VirtualDisplay& display, const TempDir& home, const std::string& page,
                       std::string identity = std::getenv("RUVO_TEST_IDENTITY_EMULATOR"),
                       const std::function<void(const std::string&)>& on_line = nullptr) {
    auto env = program_environment(display, home, "sign-in-e2e-" + std::to_string(getpid()));
    env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    env["RUVO_E2E_IDENTITY"] = identity;
    env["RUVO_ROOMS"] = "http://127.0.0.1:1";  // refuses: commands for the rooms server fail at once
    env["XDG_RUNTIME_DIR"] = home.path() + "/runtime";
    std::filesystem::create_directories(env["XDG_RUNTIME_DIR"]);
    std::filesystem::permissions(env["XDG_RUNTIME_DIR"], std::filesystem::perms::owner_all);
    const std::string script = home.path() + "/script.js";
    std::ofstream(script) << page;
    env["RUVO_E2E_SCRIPT"] = script;

    Child ruvo({RUVO_E2E_BINARY}, env);
    ProgramRun run;
    const auto deadline = Clock::now() + seconds(120);
    for (;;) {
        const auto line = ruvo.read_line(deadline);
        if (!line) {
            ADD_FAILURE() << "the page did not finish; stderr:\n" << ruvo.stderr_text();
            break;
        }
        run.output += *line + "\n";
        if (on_line) on_line(*line);
        if (*line == "done") break;
        if (line->starts_with("{")) run.seen.update(json::parse(*line));
    }
    EXPECT_EQ(ruvo.wait(Clock::now() + seconds(20)), 0);
    run.output += ruvo.stderr_text();
    return run;
}

// A server that takes connections and never reads or answers them; it counts them.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
        ::listen(listener_, 64);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd wait{listener_, POLLIN, 0};
                if (::poll(&wait, 1, 50) <= 0) continue;
                if (const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); s >= 0) {
                    std::lock_guard hold(mutex_);
                    taken_.push_back(s);
                }
            }
        });
    }
    ~SilentServer() {
        stopping_ = true;
        thread_.join();
        for (const int s : taken_) ::close(s);
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t connections() {
        std::lock_guard hold(mutex_);
        return taken_.size();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<int> taken_;
    std::thread thread_;
};

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The test's browser is the desktop's default handler for https in the program's XDG folders.
void install_browser(const TempDir& home) {
    std::filesystem::create_directories(home.path() + "/data/applications");
    std::filesystem::create_directories(home.path() + "/config");
    std::ofstream(home.path() + "/data/applications/ruvo-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << RUVO_NODE << " " << RUVO_FAKE_BROWSER
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(home.path() + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=ruvo-test-browser.desktop\n";
}

TEST(SignInEndToEnd, SignsInThroughTheBrowserAndStaysSignedInAfterARestart) {
    ASSERT_NE(std::getenv("RUVO_TEST_IDENTITY_EMULATOR"), nullptr) << "run through with-emulator.mjs";
    ASSERT_NE(std::getenv("RUVO_KEYRING_SESSION"), nullptr) << "run through with-keyring.sh";
    gtk::SecretServiceStore keyring;
    (void)keyring.remove();
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    install_browser(home);

    const ProgramRun first = run_program(display, home, page_script({"sign_in", "whoami"}));
    const std::string browser = file_text(home.path() + "/browser.log");
    ASSERT_TRUE(first.seen.contains("sign_in")) << first.output << "\nbrowser:\n" << browser;
    EXPECT_EQ(first.seen["sign_in"]["ok"], true) << first.output << "\nbrowser:\n" << browser;
    const json user = first.seen["sign_in"]["user"];
    EXPECT_EQ(user["name"], "Ana Desktop");
    EXPECT_EQ(user["dev"], false);
    EXPECT_EQ(first.seen["whoami"], user);
    EXPECT_NE(browser.find("posted 200"), std::string::npos) << browser;
    // The browser was handed the sign-in page's address itself, which a browser confined from
    // the user's files opens too; no local page was left in the runtime folder.
    const std::string command_line = file_text(home.path() + "/browser-command-line");
    const std::string ticket = file_text(home.path() + "/ticket");
    ASSERT_EQ(ticket.size(), 64u);
    EXPECT_NE(command_line.find("/#auth-bridge=" + ticket + "&port="), std::string::npos) << command_line;
    for (const auto& entry : std::filesystem::directory_iterator(home.path() + "/runtime"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("ruvo-sign-in-")) << entry.path();

    // The keyring holds the refresh token.
    const auto entry = keyring.read();
    ASSERT_TRUE(entry) << entry.error();
    const auto stored = read_stored_text(entry.value());
    ASSERT_TRUE(stored) << entry.value();
    EXPECT_FALSE(stored->refresh_token.empty());
    EXPECT_EQ(stored->uid, user["uid"]);

    // A restart answers the stored user without a sign-in; the first command that needs a
    // token refreshes it (the rooms server behind it refuses the connection).
    const ProgramRun second = run_program(display, home, page_script({"whoami", "public_rooms", "whoami"}));
    EXPECT_EQ(second.seen["whoami"], user);
    EXPECT_EQ(second.seen["public_rooms"]["ok"], false) << second.output;
    EXPECT_NE(second.seen["public_rooms"]["error"].get<std::string>().find("url (http://127.0.0.1:1/v1/rooms"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(file_text(home.path() + "/browser.log"), browser);  // no second sign-in
    const auto refreshed = read_stored_text(keyring.read().value());
    ASSERT_TRUE(refreshed);

    // Neither the tokens nor the ticket reach the program's output (the page's answers
    // included) or any file of its folders: only the keyring holds the refresh token. (The
    // browser's files are its own: its command line holds the ticket.)
    std::vector<std::string> secrets = {stored->refresh_token, refreshed->refresh_token,
                                        file_text(home.path() + "/google-id-token"), file_text(home.path() + "/ticket"),
                                        "eyJ"};
    for (const auto& secret : secrets) ASSERT_GE(secret.size(), 3u);
    std::vector<std::pair<std::string, std::string>> places = {{"first run's output", first.output},
                                                               {"second run's output", second.output}};
    for (const auto& file : std::filesystem::recursive_directory_iterator(home.path())) {
        const std::string name = file.path().filename().string();
        if (file.is_regular_file() && name != "google-id-token" && name != "ticket" && name != "browser.log" &&
            name != "browser-command-line")
            places.emplace_back(file.path().string(), file_text(file.path().string()));
    }
    for (const auto& [place, text] : places) {
        for (const auto& secret : secrets) {
            EXPECT_EQ(text.find(secret), std::string::npos) << place << " holds " << secret;
        }
    }
}

// The identity service takes the token request and never answers. Eight commands that need a
// token at once cost one request and one time-out of the client, not eight in a row, and the
// commands after them are answered. Their answers come seconds after the calls, as late answers
// do that once ended the program (a double free in the engine's heap, SIGTRAP).
TEST(SignInEndToEnd, AnIdentityServiceThatNeverAnswersCostsABurstOneTimeOut) {
    ASSERT_NE(std::getenv("RUVO_KEYRING_SESSION"), nullptr) << "run through with-keyring.sh";
    gtk::SecretServiceStore keyring;
    ASSERT_TRUE(keyring.write(stored_text({"r-silent", "u-silent", "Ana"})));
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    SilentServer identity;

    const std::string page =
        "(async () => {\n"
        "  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);\n"
        "  for (let w = 0; !window.__RUVO_SHELL__ && w < 10000; w += 20)\n"
        "    await new Promise((r) => setTimeout(r, 20));\n"
        "  const shell = window.__RUVO_SHELL__;\n"
        "  const answer = (p) => p.then((v) => v, (e) => ({ refused: String(e) }));\n"
        "  const burst = await Promise.all([...Array(8)].map(() => answer(shell.invoke('public_rooms', {}))));\n"
        "  say(JSON.stringify({ burst }));\n"
        "  say(JSON.stringify({ whoami: await answer(shell.invoke('whoami', {})) }));\n"
        "  say(JSON.stringify({ sign_out: await answer(shell.invoke('sign_out', {})) }));\n"
        "  say(JSON.stringify({ after: await answer(shell.invoke('whoami', {})) }));\n"
        "  say('done');\n"
        "})();\n";
    // The page's own list of rooms asks for a token too, and asks again every ten seconds:
    // the burst is counted as it is answered.
    std::size_t requests_by_burst = 0;
    const ProgramRun run = run_program(display, home, page, identity.url(), [&](const std::string& line) {
        if (line.starts_with("{\"burst\"")) requests_by_burst = identity.connections();
    });

    ASSERT_EQ(run.seen["burst"].size(), 8u) << run.output;
    for (const json& reply : run.seen["burst"]) {
        EXPECT_EQ(reply["ok"], false) << reply;
        EXPECT_NE(reply.value("error", "").find("operation timed out"), std::string::npos) << reply;
    }
    EXPECT_EQ(requests_by_burst, 1u);
    EXPECT_EQ(run.seen["whoami"], json({{"dev", false}, {"name", "Ana"}, {"uid", "u-silent"}}));
    EXPECT_EQ(run.seen["sign_out"], true);
    EXPECT_EQ(run.seen["after"], nullptr);
    EXPECT_FALSE(keyring.read());
}

}  // namespace
}  // namespace ruvo::testing
