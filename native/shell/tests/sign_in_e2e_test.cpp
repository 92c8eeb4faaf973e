// The whole sign_in command in the real program under Xvfb: the desktop's https handler is a
// stand-in browser that plays the sign-in page, the identity service is the Firebase Auth
// emulator and the session is kept in a real gnome-keyring. Run through
// tests/identity-emulator/with-emulator.mjs and with-keyring.sh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/auth/session.h"
#include "shell/secret_store.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// The page calls these commands through the shell's channel and reports their answers.
std::string page_script(bool sign_in) {
    return std::string(
               "(async () => {\n"
               "  const say = (line) => window.webkit.messageHandlers.ruvoE2E.postMessage(line);\n"
               "  for (let w = 0; !window.__RUVO_SHELL__ && w < 10000; w += 20)\n"
               "    await new Promise((r) => setTimeout(r, 20));\n"
               "  const shell = window.__RUVO_SHELL__;\n") +
           (sign_in ? "  say(JSON.stringify({ sign_in: await shell.invoke('sign_in', {}) }));\n" : "") +
           "  say(JSON.stringify({ whoami: await shell.invoke('whoami', {}) }));\n"
           "  say('done');\n"
           "})();\n";
}

// Runs the program once with the page script; answers every reported JSON line merged.
json run_program(const VirtualDisplay& display, const TempDir& home, bool sign_in) {
    auto env = program_environment(display.name(), home, "sign-in-e2e-" + std::to_string(getpid()));
    env["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    env["RUVO_E2E_IDENTITY"] = std::getenv("RUVO_TEST_IDENTITY_EMULATOR");
    const std::string script = home.path() + (sign_in ? "/sign-in.js" : "/whoami.js");
    std::ofstream(script) << page_script(sign_in);
    env["RUVO_E2E_SCRIPT"] = script;

    Child ruvo({RUVO_E2E_BINARY}, env);
    json seen = json::object();
    const auto deadline = Clock::now() + seconds(120);
    for (;;) {
        const auto line = ruvo.read_line(deadline);
        if (!line) {
            ADD_FAILURE() << "the page did not finish; stderr:\n" << ruvo.stderr_text();
            break;
        }
        if (*line == "done") break;
        if (line->starts_with("{\"sign_in\"") || line->starts_with("{\"whoami\"")) seen.update(json::parse(*line));
    }
    EXPECT_EQ(ruvo.wait(Clock::now() + seconds(20)), 0);
    return seen;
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

    const json first = run_program(display, home, true);
    std::ifstream browser_log(home.path() + "/browser.log");
    const std::string browser((std::istreambuf_iterator<char>(browser_log)), {});
    ASSERT_TRUE(first.contains("sign_in")) << first.dump() << "\nbrowser:\n" << browser;
    EXPECT_EQ(first["sign_in"]["ok"], true) << first.dump() << "\nbrowser:\n" << browser;
    const json user = first["sign_in"]["user"];
    EXPECT_EQ(user["name"], "Ana Desktop");
    EXPECT_EQ(user["dev"], false);
    EXPECT_EQ(first["whoami"], user);
    EXPECT_NE(browser.find("posted 200"), std::string::npos) << browser;

    // The keyring holds the refresh token, and the tokens reached no output.
    const auto entry = keyring.read();
    ASSERT_TRUE(entry) << entry.error();
    const auto stored = read_stored_text(entry.value());
    ASSERT_TRUE(stored) << entry.value();
    EXPECT_FALSE(stored->refresh_token.empty());
    EXPECT_EQ(stored->uid, user["uid"]);
    EXPECT_EQ(first.dump().find(stored->refresh_token), std::string::npos);

    const json second = run_program(display, home, false);
    EXPECT_EQ(second["whoami"], user);
    std::ifstream browser_again(home.path() + "/browser.log");
    const std::string browser_after((std::istreambuf_iterator<char>(browser_again)), {});
    EXPECT_EQ(browser_after, browser);  // no second sign-in
}

}  // namespace
}  // namespace ruvo::testing
