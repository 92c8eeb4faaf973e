#include "core/csp.h"

#include <gtest/gtest.h>

#include "core/deployment.h"

namespace ruvo {
namespace {

TEST(PageCsp, NamesTheDirectivesInOrderWithTheScriptHash) {
    const std::string hashes[] = {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
    EXPECT_EQ(page_csp({"art.example", "rooms.example:8443", "127.0.0.1:41234"}, hashes),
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
    const std::string policy = page_csp({"art.example", "rooms.example", ""}, {});
    EXPECT_NE(policy.find("media-src 'self' https: ruvo-asset:; "), std::string::npos) << policy;
}

TEST(PageCsp, BuiltInHostsComeFromTheDeployment) {
    const CspHosts hosts = built_in_csp_hosts();
    EXPECT_EQ(hosts.art_host, deployment::kArtHost);
    // The rooms host is the host of the built-in URL, without scheme and path.
    EXPECT_FALSE(hosts.rooms_host.empty());
    EXPECT_EQ(std::string(deployment::kRoomsUrl).find("https://" + hosts.rooms_host), 0u);
    EXPECT_EQ(hosts.rooms_host.find('/'), std::string::npos);
}

}  // namespace
}  // namespace ruvo
