// The streaming view in the real program when the service cannot be reached: it shows the
// program's own message, not the engine's error page with its host names and error codes, and
// the page still learns which address the view is at.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/testing/page_script.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

using json = nlohmann::json;

// A loopback port that nothing listens on once this returns.
int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(StreamingWebviewUnreachable, ShowsTheProgramsOwnMessage) {
    const VirtualDisplay display(/*window_manager=*/false);
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const TempDir home;
    auto env = program_environment(display, home, "hbo-unreachable-" + std::to_string(::getpid()));
    env["RUVO_ROOMS"] = "http://127.0.0.1:8787";
    env["RUVO_DEV_USER"] = "u1:Ana";
    env["RUVO_E2E_PROXY"] = "http://127.0.0.1:" + std::to_string(closed_port());
    env["RUVO_E2E_SCRIPT"] = page_script(home, "page.js", json::object(), RUVO_HBO_UNREACHABLE_PAGE_SCRIPT);
    Child ruvo({RUVO_E2E_BINARY}, env);

    json shown, reported;
    while (const auto line = ruvo.read_line(Clock::now() + std::chrono::seconds(300))) {
        if (line->starts_with("{\"text\"")) shown = json::parse(*line);
        if (line->starts_with("{\"reported\"")) reported = json::parse(*line)["reported"];
        if (*line == "done") break;
    }
    ASSERT_TRUE(shown.is_object()) << "the view showed nothing; stderr:\n" << ruvo.stderr_text();
    const std::string text = shown["text"];
    EXPECT_NE(text.find("Não foi possível abrir o serviço de streaming."), std::string::npos) << text;
    EXPECT_NE(text.find("Confira sua conexão com a internet e tente de novo."), std::string::npos) << text;
    EXPECT_EQ(text.find("play.max.com"), std::string::npos) << text;
    // The message stands at the address that failed, so the view goes on reporting from it.
    EXPECT_EQ(shown["href"], "https://play.max.com/catalogue") << shown;
    EXPECT_EQ(reported, json::array({"https://play.max.com/catalogue"}));
}

}  // namespace
}  // namespace ruvo::testing
