#include "core/csp.h"

#include <gtest/gtest.h>

#include "core/deployment.h"

namespace ruvo {
namespace {

TEST(PageCsp, NamesTheDirectivesInOrderWithTheScriptHash) {
    const std::string hashes[] = {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
    EXPECT_EQ(page_csp({"art.example", "rooms.example:8443", "127.0.0.1:8787", "127.0.0.1:41234"}, hashes),
              "default-src 'self'; "
              "script-src 'self' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='; "
              "style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: ruvo-asset: https://art.example https://rooms.example:8443 "
              "http://127.0.0.1:8787; "
              "media-src 'self' https: ruvo-asset: http://127.0.0.1:41234; "
              "connect-src 'self' wss://rooms.example:8443 ws://127.0.0.1:8787; "
              "font-src 'self'; "
              "base-uri 'none'; "
              "form-action 'none'");
}

// Picked videos play from the loopback media server at its own port, and from nothing else
// on loopback; without the server no http source is named at all.
TEST(PageCsp, MediaComesFromTheMediaServerOnly) {
    const std::string policy = page_csp({"art.example", "rooms.example", "127.0.0.1:8787", ""}, {});
    EXPECT_NE(policy.find("media-src 'self' https: ruvo-asset:; "), std::string::npos) << policy;
}

TEST(PageCsp, BuiltInHostsComeFromTheDeployment) {
    const CspHosts hosts = csp_hosts(deployment::kRoomsUrl);
    EXPECT_EQ(hosts.art_host, deployment::kArtHost);
    // The rooms host is the host of the built-in URL, without scheme and path.
    EXPECT_FALSE(hosts.rooms_host.empty());
    EXPECT_EQ(std::string(deployment::kRoomsUrl).find("https://" + hosts.rooms_host), 0u);
    EXPECT_EQ(hosts.rooms_host.find('/'), std::string::npos);
    EXPECT_EQ(hosts.local_rooms_host, "127.0.0.1:8787");
}

struct RoomsCase {
    const char* rooms_url;  // the rooms server this run talks to
    std::string rooms_host;
    const char* local_rooms_host;
};

// The page's socket and images reach the rooms server the native side talks to, wherever it
// listens; nothing else on loopback besides the development default.
TEST(PageCsp, TheRoomsServerOfThisRunIsNamed) {
    const std::string built_in = csp_hosts(deployment::kRoomsUrl).rooms_host;
    const RoomsCase cases[] = {
        {"http://127.0.0.1:41999", built_in, "127.0.0.1:41999"},
        {"http://localhost:9000", built_in, "localhost:9000"},
        {"http://127.0.0.1", built_in, "127.0.0.1"},
        {"https://staging.example:8443", "staging.example:8443", "127.0.0.1:8787"},
        {"https://other.example/base", "other.example", "127.0.0.1:8787"},
        {"http://127.0.0.1.example.com:41999", built_in, "127.0.0.1:8787"},
        {"http://10.0.0.2:8787", built_in, "127.0.0.1:8787"},
        {"not a url", built_in, "127.0.0.1:8787"},
    };
    for (const auto& c : cases) {
        const CspHosts hosts = csp_hosts(c.rooms_url);
        EXPECT_EQ(hosts.rooms_host, c.rooms_host) << c.rooms_url;
        EXPECT_EQ(hosts.local_rooms_host, c.local_rooms_host) << c.rooms_url;
        const std::string policy = page_csp(hosts, {});
        const std::string connect = "connect-src 'self' wss://" + c.rooms_host + " ws://" + c.local_rooms_host + ";";
        EXPECT_NE(policy.find(connect), std::string::npos) << policy;
        EXPECT_NE(policy.find(" https://" + c.rooms_host + " http://" + c.local_rooms_host + "; media-src"),
                  std::string::npos)
            << policy;
    }
}

}  // namespace
}  // namespace ruvo
