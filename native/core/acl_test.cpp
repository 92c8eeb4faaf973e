/*
 * Checks the access decisions against the real grant table. The main webview on the local page may
 * call every command but the streaming report, and a table of cases walks webview label, top-level
 * address and command through acl_allows. Further tests pin the table's size and the order of the
 * streaming grants, the listening rights, and the refusal text.
 */
#include "core/acl.h"

#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/deployment.h"

namespace ruvo {
namespace {

constexpr const char* kPage = "ruvo-app://localhost/index.html";

// Walks kCommands itself, so a new command is covered without changing this test.
TEST(Acl, MainPageMayCallEveryCommandButTheStreamingPagesOne) {
    for (const CommandSpec& command : kCommands) {
        EXPECT_EQ(acl_allows("main", kPage, command.name), command.name != "hbo_report") << command.name;
    }
}

struct AclCase {
    const char* webview;
    const char* uri;
    const char* command;
    bool allowed;
};

// Parameterised over AclCase so that each case runs as its own test, named by its index.
class AclDecision : public ::testing::TestWithParam<AclCase> {};

// Accepted cases: any path, query or fragment, the bare domain, subdomains at any depth, an
// upper-case scheme and host, and the local page. Refused cases: plain http, and hosts that merely
// contain or begin with a player domain. Also refused: a domain named only as user info before "@"
// or inside the path or query, and other commands from the streaming view. So are the main view
// off its local page or on an http localhost, a name differing only in case, unknown names and
// labels, and empty or about:blank addresses.
TEST_P(AclDecision, FollowsWebviewAndTopLevelOrigin) {
    const AclCase& c = GetParam();
    EXPECT_EQ(acl_allows(c.webview, c.uri, c.command), c.allowed) << c.webview << " " << c.uri << " " << c.command;
}

// The deployment's first two streaming domains are max.com and hbomax.com.
INSTANTIATE_TEST_SUITE_P(
    Cases, AclDecision,
    ::testing::Values(AclCase{"hbo", "https://play.max.com/video/watch/x?y#z", "hbo_report", true},
                      AclCase{"hbo", "https://max.com", "hbo_report", true},
                      AclCase{"hbo", "https://hbomax.com/", "hbo_report", true},
                      AclCase{"hbo", "https://a.b.hbomax.com/", "hbo_report", true},
                      AclCase{"hbo", "HTTPS://PLAY.MAX.COM/", "hbo_report", true},
                      AclCase{"hbo", "ruvo-app://localhost/index.html", "hbo_report", true},
                      AclCase{"hbo", "http://play.max.com/", "hbo_report", false},
                      AclCase{"hbo", "https://notmax.com/", "hbo_report", false},
                      AclCase{"hbo", "https://max.com.evil.example/", "hbo_report", false},
                      AclCase{"hbo", "https://accounts.google.com/", "hbo_report", false},
                      AclCase{"hbo", "https://max.com@evil.example/", "hbo_report", false},
                      AclCase{"hbo", "https://evil.example/https://max.com", "hbo_report", false},
                      AclCase{"hbo", "https://evil.example/?u=https://play.max.com", "hbo_report", false},
                      AclCase{"hbo", "https://wbd.com/", "hbo_report", false},  // not a player domain
                      AclCase{"hbo", "about:blank", "hbo_report", false}, AclCase{"hbo", "", "hbo_report", false},
                      AclCase{"hbo", "https://play.max.com/", "hbo_cmd", false},
                      AclCase{"hbo", "https://play.max.com/", "sign_in", false},
                      AclCase{"hbo", kPage, "ruvo_config", false},
                      AclCase{"main", "https://play.max.com/", "ruvo_config", false},  // main off its page
                      AclCase{"main", "http://localhost/index.html", "ruvo_config", false},
                      AclCase{"main", kPage, "Ruvo_config", false},  // names are case-sensitive
                      AclCase{"main", kPage, "plugin:opener|open_url", false}, AclCase{"main", kPage, "", false},
                      AclCase{"other", kPage, "ruvo_config", false}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Acl, GrantTableHoldsTheProgramsCommands) {
    const GrantTable& table = grant_table();
    // Counts every command, so adding or removing one changes this number.
    EXPECT_EQ(table.size(), 24u);
    const auto& streaming = table.at("hbo_report");
    // One local grant plus a wildcard and an exact pattern for each of two domains gives 1 + 2 × 2
    // = 5, in the order they are built.
    ASSERT_EQ(streaming.size(), 5u);
    EXPECT_TRUE(streaming[0].local);
    const std::string first(deployment::kHboDomains[0]), second(deployment::kHboDomains[1]);
    EXPECT_EQ(streaming[1].remote_pattern, "https://*." + first);
    EXPECT_EQ(streaming[2].remote_pattern, "https://" + first);
    EXPECT_EQ(streaming[3].remote_pattern, "https://*." + second);
    EXPECT_EQ(streaming[4].remote_pattern, "https://" + second);
}

TEST(Acl, OnlyTheMainPageListensToEvents) {
    EXPECT_TRUE(acl_allows_listening("main", kPage));
    EXPECT_FALSE(acl_allows_listening("hbo", "https://play.max.com/"));
    EXPECT_FALSE(acl_allows_listening("hbo", kPage));
    EXPECT_FALSE(acl_allows_listening("main", "https://play.max.com/"));
}

TEST(Acl, RefusalText) {
    EXPECT_EQ(acl_refusal("sign_in"), "Command sign_in not allowed by ACL");
}

}  // namespace
}  // namespace ruvo
