// The real ruvo binary started with environments that stop it: each must end with exit code
// 101 and its exact text, before it needs a display.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "shell/testing/process.h"

namespace ruvo::testing {
namespace {

struct StopCase {
    const char* name;
    std::map<std::string, std::string> env;
    std::string stderr_text;
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class StartupStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(StartupStops, WritesItsTextAndEndsWith101) {
    const TempDir home;
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}};
    for (const auto& [k, v] : GetParam().env) env[k] = v;
    Child ruvo({RUVO_BINARY}, env);
    EXPECT_EQ(ruvo.wait(Clock::now() + std::chrono::seconds(20)), 101);
    EXPECT_EQ(ruvo.stderr_text(), GetParam().stderr_text);
}

const std::string kHttpsStop = "servidor de salas remoto precisa de https\n";

INSTANTIATE_TEST_SUITE_P(
    Environments, StartupStops,
    ::testing::Values(
        StopCase{"EmptyRoomsUrl", {{"RUVO_ROOMS", ""}}, kHttpsStop},
        StopCase{"SlashesOnly", {{"RUVO_ROOMS", "///"}}, kHttpsStop},
        StopCase{"HttpsPrefixAlone", {{"RUVO_ROOMS", "https://"}}, kHttpsStop},
        StopCase{"HttpsInCapitals", {{"RUVO_ROOMS", "HTTPS://rooms.example.com"}}, kHttpsStop},
        StopCase{
            "PlainHttpElsewhere", {{"RUVO_ROOMS", "http://rooms.example.com"}, {"RUVO_DEV_USER", "u:n"}}, kHttpsStop},
        StopCase{"LocalhostLookalike", {{"RUVO_ROOMS", "http://127.0.0.2:8787"}}, kHttpsStop},
        // A sound environment gets as far as the toolkit, which needs a display.
        StopCase{"NoDisplay",
                 {{"RUVO_ROOMS", "http://127.0.0.1:8787"}, {"RUVO_DEV_USER", "u1:Ana"}, {"RUVO_MULTI", ""}},
                 "erro ao iniciar o ruvo.: não foi possível abrir o display (variável DISPLAY não definida)\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for help prints the usage text and ends at once, without a display and whatever else
// the command line or the environment holds.
TEST(StartupHelp, PrintsTheUsageTextAndEndsWith0WithoutAWindow) {
    const TempDir home;
    for (const auto& argv : {std::vector<std::string>{RUVO_BINARY, "--help"},
                             std::vector<std::string>{RUVO_BINARY, "ruvo://join/K7MP2XQ9", "-h"}}) {
        Child ruvo(argv, {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path()}, {"RUVO_ROOMS", ""}});
        std::string out;
        while (const auto line = ruvo.read_line(Clock::now() + std::chrono::seconds(20))) out += *line + "\n";
        EXPECT_EQ(ruvo.wait(Clock::now() + std::chrono::seconds(20)), 0) << argv.back();
        EXPECT_EQ(out, std::string(kUsageLine) + std::string(kUsageDetails)) << argv.back();
        EXPECT_EQ(ruvo.stderr_text(), "") << argv.back();
    }
}

// What the program answers for its options, without a display and before it looks at anything
// else: the version, and for an option it does not know or an argument beyond the one it takes
// the short usage and exit code 2.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out, err;
    friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }
};

class StartupOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(StartupOptions, AnswersOnTheTerminalAndEndsWithoutAWindow) {
    const TempDir home;
    std::vector<std::string> argv{RUVO_BINARY};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    // A sound environment: only the command line stops the start before the display.
    Child ruvo(argv, {{"PATH", "/usr/bin:/bin"},
                      {"HOME", home.path()},
                      {"RUVO_ROOMS", "http://127.0.0.1:8787"},
                      {"RUVO_DEV_USER", "u1:Ana"},
                      {"RUVO_MULTI", ""}});
    std::string out;
    while (const auto line = ruvo.read_line(Clock::now() + std::chrono::seconds(20))) out += *line + "\n";
    EXPECT_EQ(ruvo.wait(Clock::now() + std::chrono::seconds(20)), GetParam().exit_code);
    EXPECT_EQ(out, GetParam().out);
    EXPECT_EQ(ruvo.stderr_text(), GetParam().err);
}

const std::string kShortUsage = "Uso: ruvo [--help | --version | ruvo://join/CÓDIGO]\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartupOptions,
    ::testing::Values(
        OptionCase{"Version", {"--version"}, 0, "ruvo " RUVO_VERSION "\n", ""},
        OptionCase{"UnknownLongOption", {"--verbose"}, 2, "", "ruvo: opção desconhecida: --verbose\n" + kShortUsage},
        OptionCase{"UnknownShortOptionBeforeALink",
                   {"-x", "ruvo://join/K7MP2XQ9"},
                   2,
                   "",
                   "ruvo: opção desconhecida: -x\n" + kShortUsage},
        // The program takes one argument at most: what comes beyond it would otherwise be lost
        // without a word (a second link is not opened, a word after --version is not read).
        OptionCase{"VersionWithAWordAfterIt",
                   {"--version", "extra"},
                   2,
                   "",
                   "ruvo: argumento inesperado: extra\n" + kShortUsage},
        OptionCase{"TwoLinks",
                   {"ruvo://join/K7MP2XQ9", "ruvo://join/ABCDEFGH"},
                   2,
                   "",
                   "ruvo: argumento inesperado: ruvo://join/ABCDEFGH\n" + kShortUsage}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvo::testing
