/*
 * Checks start-up's reading of the environment through fixed lookups. A parameterised table runs
 * start_app_state with a built-in rooms URL of its own and compares either the rooms URL and
 * development user or the stop text. Value tests cover the API key, start room and source, the
 * HTTP timeouts, the built-in backend configuration's shape, and that a bad configuration stops
 * before the rooms URL is judged. The last tests cover RUVO_MULTI and process_environment's
 * handling of values that are not UTF-8.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/testing/fixed_env.h"

namespace ruvo {
namespace {

using testing::fixed_env;
using Vars = std::map<std::string, std::string, std::less<>>;

// Passed as the built-in rooms URL so the table does not depend on the deployment's own.
constexpr std::string_view kBuiltIn = "https://rooms.example.test";

// Whether rooms_url_or_stop is a URL or a stop text follows from whether the start succeeded;
// dev_user defaults to none.
struct StartCase {
    const char* what;
    Vars env;
    std::string rooms_url_or_stop;  // the rooms URL, or the stop text
    std::optional<DevUser> dev_user = std::nullopt;
};

class StartAppState : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartAppState, FollowsTheEnvironmentRules) {
    const StartCase& c = GetParam();
    const auto started = start_app_state(fixed_env(c.env), deployment::kBackendConfig, kBuiltIn);
    // A case expecting a URL that fails to start still fails here, since its error is compared
    // with the URL.
    if (!started) {
        EXPECT_EQ(started.error(), c.rooms_url_or_stop);
        return;
    }
    EXPECT_EQ(started.value()->rooms_url, c.rooms_url_or_stop);
    // Compared even when the case gives none, so any development user read under https or without
    // RUVO_DEV_USER shows up.
    EXPECT_EQ(started.value()->dev_user, c.dev_user);
}

const std::string kHttpsStop = "servidor de salas remoto precisa de https";

INSTANTIATE_TEST_SUITE_P(
    Rules, StartAppState,
    ::testing::Values(
        StartCase{"unset: the built-in https URL", {}, "https://rooms.example.test"},
        StartCase{"every trailing slash removed", {{"RUVO_ROOMS", "https://r.example///"}}, "https://r.example"},
        StartCase{"https alone trims to six characters", {{"RUVO_ROOMS", "https://"}}, kHttpsStop},
        StartCase{"empty is not replaced by the built-in", {{"RUVO_ROOMS", ""}}, kHttpsStop},
        StartCase{"slashes only", {{"RUVO_ROOMS", "///"}}, kHttpsStop},
        StartCase{"https prefix in capitals", {{"RUVO_ROOMS", "HTTPS://r.example"}}, kHttpsStop},
        StartCase{"plain http elsewhere", {{"RUVO_ROOMS", "http://r.example"}}, kHttpsStop},
        StartCase{"http on loopback by another name", {{"RUVO_ROOMS", "http://127.0.0.2:8787"}}, kHttpsStop},
        StartCase{"localhost with port and slash is local",
                  {{"RUVO_ROOMS", "http://localhost:8787/"}},
                  "http://localhost:8787"},
        StartCase{"127.0.0.1 alone is local", {{"RUVO_ROOMS", "http://127.0.0.1"}}, "http://127.0.0.1"},
        StartCase{
            "127.0.0.1 with a path is local", {{"RUVO_ROOMS", "http://127.0.0.1:9/rooms"}}, "http://127.0.0.1:9/rooms"},
        // Plain http with the development credential goes only to this machine: a host that merely
        // begins with a loopback name, or hides behind one as a user name, is another host.
        StartCase{"a host that begins with 127.0.0.1", {{"RUVO_ROOMS", "http://127.0.0.1.evil.example"}}, kHttpsStop},
        StartCase{
            "a host that begins with localhost", {{"RUVO_ROOMS", "http://localhost.evil.example:80"}}, kHttpsStop},
        StartCase{"loopback as a user name", {{"RUVO_ROOMS", "http://127.0.0.1@evil.example"}}, kHttpsStop},
        StartCase{
            "loopback and a port as user info", {{"RUVO_ROOMS", "http://localhost:80@evil.example/"}}, kHttpsStop},
        StartCase{"a port that is not a number", {{"RUVO_ROOMS", "http://localhost:x"}}, kHttpsStop},
        StartCase{
            "local without a development user", {{"RUVO_ROOMS", "http://127.0.0.1:8787"}}, "http://127.0.0.1:8787"},
        StartCase{"dev user without colon is named Dev",
                  {{"RUVO_ROOMS", "http://127.0.0.1:8787"}, {"RUVO_DEV_USER", "ana"}},
                  "http://127.0.0.1:8787",
                  DevUser{"ana", "Dev"}},
        StartCase{"trailing colon gives an empty name",
                  {{"RUVO_ROOMS", "http://127.0.0.1:8787"}, {"RUVO_DEV_USER", "ana:"}},
                  "http://127.0.0.1:8787",
                  DevUser{"ana", ""}},
        StartCase{"split once at the first colon",
                  {{"RUVO_ROOMS", "http://127.0.0.1:8787"}, {"RUVO_DEV_USER", " ana : Ana:B "}},
                  "http://127.0.0.1:8787",
                  DevUser{" ana ", " Ana:B "}},
        StartCase{"empty value",
                  {{"RUVO_ROOMS", "http://127.0.0.1:8787"}, {"RUVO_DEV_USER", ""}},
                  "http://127.0.0.1:8787",
                  DevUser{"", "Dev"}},
        StartCase{"dev user ignored with https",
                  {{"RUVO_ROOMS", "https://r.example"}, {"RUVO_DEV_USER", "ana:A"}},
                  "https://r.example"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(StartAppStateValues, ReadsKeyRoomAndSource) {
    // Both values go in unchanged; the default arguments supply the deployment's configuration and
    // rooms URL.
    const auto started = start_app_state(fixed_env({{"RUVO_ROOM", " K7MP2XQ9 "}, {"RUVO_SRC", "https://v.example/a"}}));
    ASSERT_TRUE(started) << started.error();
    const AppState& state = *started.value();
    EXPECT_EQ(state.api_key, nlohmann::json::parse(deployment::kBackendConfig)["apiKey"]);
    EXPECT_EQ(state.api_key, RUVO_TEST_API_KEY);
    // The room is not trimmed.
    EXPECT_EQ(state.start_room, " K7MP2XQ9 ");
    EXPECT_EQ(state.start_src, "https://v.example/a");
    // Both clients take kHttpTimeout.
    EXPECT_EQ(state.identity_http.timeout(), std::chrono::seconds(15));
    EXPECT_EQ(state.rooms_http.timeout(), std::chrono::seconds(15));
    EXPECT_EQ(state.rooms_url, deployment::kRoomsUrl);
}

TEST(StartAppStateValues, KeepsTheSourceOnlyWithTheExactHttpsPrefix) {
    for (const char* src : {"http://v.example/a", "HTTPS://v.example/a", " https://v.example/a", ""}) {
        const auto started = start_app_state(fixed_env({{"RUVO_SRC", src}}));
        ASSERT_TRUE(started);
        EXPECT_EQ(started.value()->start_src, "") << src;
    }
    // An unset RUVO_ROOM gives an empty room.
    EXPECT_EQ(start_app_state(fixed_env({})).value()->start_room, "");
}

TEST(StartAppStateValues, BuiltInBackendConfigurationHasNineTextsAndCrlf) {
    const auto config = nlohmann::json::parse(deployment::kBackendConfig);
    ASSERT_TRUE(config.is_object());
    EXPECT_EQ(config.size(), 9u);
    for (const char* key : {"projectId", "appId", "storageBucket", "apiKey", "authDomain", "messagingSenderId",
                            "projectNumber", "version", "firestoreDatabaseId"}) {
        EXPECT_TRUE(config.contains(key) && config[key].is_string()) << key;
    }
    EXPECT_NE(deployment::kBackendConfig.find("\r\n"), std::string_view::npos);
    // The first line feed sits right after the first carriage return and line feed pair, so the
    // first line break is CR LF, not a bare LF.
    EXPECT_EQ(deployment::kBackendConfig.find("\n"), deployment::kBackendConfig.find("\r\n") + 1);
}

struct ConfigCase {
    std::string config;
    std::string stop_prefix;
};

TEST(StartAppStateValues, StopsOnABadBackendConfigurationFirst) {
    // Checked before the rooms URL: a bad configuration wins over a bad URL.
    const ConfigCase cases[] = {
        {"{", "firebase config: "},           {"", "firebase config: "},  {"{\"apiKey\": 5}", "apiKey"},
        {"{\"projectId\": \"p\"}", "apiKey"}, {"[\"apiKey\"]", "apiKey"},
    };
    for (const ConfigCase& c : cases) {
        // RUVO_ROOMS is empty, which alone would stop with the https text, so each case shows the
        // configuration is judged first.
        const auto started = start_app_state(fixed_env({{"RUVO_ROOMS", ""}}), c.config, kBuiltIn);
        ASSERT_FALSE(started) << c.config;
        EXPECT_TRUE(started.error().starts_with(c.stop_prefix)) << started.error();
        // Parse failures append the parser's description after the prefix; every apiKey failure, a
        // number value and an array included, is the bare text.
        if (c.stop_prefix == "apiKey") {
            EXPECT_EQ(started.error(), "apiKey");
        }
    }
}

TEST(SingleInstance, IsLiftedByRuvoMultiWithAnyValue) {
    // Unset keeps a single instance; set, even to an empty value, lifts it.
    EXPECT_TRUE(single_instance_wanted(fixed_env({})));
    EXPECT_FALSE(single_instance_wanted(fixed_env({{"RUVO_MULTI", ""}})));
    EXPECT_FALSE(single_instance_wanted(fixed_env({{"RUVO_MULTI", "1"}})));
}

TEST(ProcessEnvironment, TreatsValuesThatAreNotUtf8AsAbsent) {
    ::setenv("RUVO_CORE_TEST_VALID", "S\xC3\xA3o", 1);
    ::setenv("RUVO_CORE_TEST_INVALID", "S\xE3o", 1);
    // The lookup reads the environment when called, so the values set just above are seen.
    const EnvLookup env = process_environment();
    EXPECT_EQ(env("RUVO_CORE_TEST_VALID"), "S\xC3\xA3o");
    // A value that is not valid UTF-8 reads the same as an unset one.
    EXPECT_EQ(env("RUVO_CORE_TEST_INVALID"), std::nullopt);
    EXPECT_EQ(env("RUVO_CORE_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace ruvo
