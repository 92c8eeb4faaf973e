#include "core/deep_links.h"

#include <gtest/gtest.h>

#include "core/startup.h"
#include "core/testing/fixed_env.h"
#include "core/testing/recording_shell.h"

namespace ruvo {
namespace {

using testing::RecordingShell;

struct LinkCase {
    std::vector<std::string> urls;
    std::optional<std::string> code;
};

TEST(JoinCodeFromUrls, AcceptsTheLinkFormsAndNothingElse) {
    const LinkCase cases[] = {
        {{"ruvo://join/K7MP2XQ9"}, "K7MP2XQ9"},
        {{"ruvo://join/k7mp2xq9"}, "K7MP2XQ9"},  // upper-cased
        {{"ruvo://join/K7MP2XQ9/"}, "K7MP2XQ9"},
        {{"ruvo://join/K7MP2XQ9///"}, "K7MP2XQ9"},
        {{"ruvo:join/K7MP2XQ9"}, "K7MP2XQ9"},
        {{"ruvo:///join/K7MP2XQ9"}, "K7MP2XQ9"},
        {{"ruvo://join/K7MP2XQ9?from=site"}, "K7MP2XQ9"},
        {{"ruvo://join/K7MP2XQ9#frag"}, "K7MP2XQ9"},
        {{"RUVO://join/K7MP2XQ9"}, "K7MP2XQ9"},  // the scheme in any case
        {{"ruvo://join/K7MP2XQ9/x"}, std::nullopt},
        {{"ruvo://JOIN/K7MP2XQ9"}, std::nullopt},   // "join" in lower case only
        {{"ruvo://join/K7MP2XQ"}, std::nullopt},    // 7 characters
        {{"ruvo://join/K7MP2XQ9A"}, std::nullopt},  // 9 characters
        {{"ruvo://join/K7MP2XQ0"}, std::nullopt},   // 0, 1, I and O are not in the alphabet
        {{"ruvo://join/K7MP2XQ1"}, std::nullopt},
        {{"ruvo://join/K7MP2XQI"}, std::nullopt},
        {{"ruvo://join/K7MP2XQo"}, std::nullopt},
        {{"ruvo://join/K7MP2X\xC3\x89"}, std::nullopt},  // non-ASCII never passes
        {{"ruvo://join/"}, std::nullopt},
        {{"ruvo://join"}, std::nullopt},
        {{"ruvox://join/K7MP2XQ9"}, std::nullopt},
        {{"https://join/K7MP2XQ9"}, std::nullopt},
        {{"ruvo://x/join/K7MP2XQ9"}, std::nullopt},
        // As the URL Standard reads a link: C0 controls and spaces around it are trimmed, tabs
        // and newlines anywhere removed.
        {{" ruvo://join/K7MP2XQ9 "}, "K7MP2XQ9"},
        {{"\n\t ruvo://join/K7MP2XQ9\r\n"}, "K7MP2XQ9"},
        {{std::string("\0\x01ruvo://join/K7MP2XQ9\x1f\0", 24)}, "K7MP2XQ9"},
        {{"ruvo://join/K7MP\n2XQ9"}, "K7MP2XQ9"},
        {{"ru\tvo://jo\r\nin/K7MP2XQ9"}, "K7MP2XQ9"},
        {{"ruvo://join/K7MP 2XQ9"}, std::nullopt},    // a space inside stays and breaks the code
        {{"ruvo://join/K7MP\x01XQ9"}, std::nullopt},  // so does any other control inside
        // The first URL that gives a code wins; failures do not end the search.
        {{"not a url", "ruvo://join/BAD", "ruvo://join/ABCDEFGH", "ruvo://join/K7MP2XQ9"}, "ABCDEFGH"},
        {{}, std::nullopt},
    };
    for (const LinkCase& c : cases) {
        EXPECT_EQ(join_code_from_urls(c.urls), c.code) << ::testing::PrintToString(c.urls);
    }
}

TEST(LinkFromArgs, TakesExactlyOneArgumentWithTheScheme) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(link_from_args(Args{"/usr/bin/ruvo", "ruvo://join/K7MP2XQ9"}), "ruvo://join/K7MP2XQ9");
    EXPECT_EQ(link_from_args(Args{"/usr/bin/ruvo", "ruvo://anything"}), "ruvo://anything");
    EXPECT_EQ(link_from_args(Args{"/usr/bin/ruvo", "--x", "ruvo://join/K7MP2XQ9"}), std::nullopt);
    EXPECT_EQ(link_from_args(Args{"/usr/bin/ruvo", "https://join/K7MP2XQ9"}), std::nullopt);
    EXPECT_EQ(link_from_args(Args{"/usr/bin/ruvo"}), std::nullopt);
    EXPECT_EQ(link_from_args(Args{}), std::nullopt);
}

class DeepLinkFlow : public ::testing::Test {
protected:
    std::shared_ptr<AppState> state = start_app_state(testing::fixed_env({})).value();
    RecordingShell shell;
};

TEST_F(DeepLinkFlow, StartLinkBecomesThePendingJoinWithoutEvent) {
    setup_deep_links(*state, std::vector<std::string>{"/usr/bin/ruvo", "ruvo://join/k7mp2xq9"});
    EXPECT_EQ(state->pending_join.take(), "K7MP2XQ9");
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(DeepLinkFlow, StartWithTwoArgumentsKeepsNothing) {
    setup_deep_links(*state, std::vector<std::string>{"/usr/bin/ruvo", "-v", "ruvo://join/K7MP2XQ9"});
    EXPECT_EQ(state->pending_join.take(), std::nullopt);
}

TEST_F(DeepLinkFlow, SecondStartWithLinkStoresSendsAndFocuses) {
    on_second_instance(*state, shell, std::vector<std::string>{"/usr/bin/ruvo", "ruvo://join/ABCDEFGH"});
    on_second_instance(*state, shell, std::vector<std::string>{"/usr/bin/ruvo", "ruvo://join/K7MP2XQ9"});
    // The later link replaces the pending code; each one was sent to "main" as a JSON string.
    EXPECT_EQ(state->pending_join.take(), "K7MP2XQ9");
    EXPECT_EQ(shell.events, (std::vector<RecordingShell::Event>{{"main", "ruvo-join", "\"ABCDEFGH\""},
                                                                {"main", "ruvo-join", "\"K7MP2XQ9\""}}));
    EXPECT_EQ(shell.focus_requests, 4);  // by the listener and again by the second-start callback
}

TEST_F(DeepLinkFlow, SecondStartWithoutValidLinkOnlyFocuses) {
    on_second_instance(*state, shell, std::vector<std::string>{"/usr/bin/ruvo"});
    on_second_instance(*state, shell, std::vector<std::string>{"/usr/bin/ruvo", "ruvo://join/K7MP2XQ0"});
    EXPECT_EQ(state->pending_join.take(), std::nullopt);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(shell.focus_requests, 2);
}

TEST_F(DeepLinkFlow, AListWithAnUnparsableUrlIsIgnoredWhole) {
    on_deep_link_open(*state, shell, std::vector<std::string>{"ruvo://join/K7MP2XQ9", "::"});
    EXPECT_EQ(state->pending_join.take(), std::nullopt);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_EQ(shell.focus_requests, 0);
}

}  // namespace
}  // namespace ruvo
