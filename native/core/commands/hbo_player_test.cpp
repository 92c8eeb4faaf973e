/*
 * Exercises the streaming view's player channel through the router fixture. hbo_cmd turns an
 * action and an optional numeric value into one script string handed to the view. hbo_report
 * forwards the view's state snapshots to the page in "main" as "hbo-state" events, and writes any
 * "diag" member to a per-user file. shortest_decimal prints the numbers used in those scripts.
 * PlayerCommands builds each request's JSON and reads back the last script the recording shell
 * took. Reports adds a private XDG_DATA_HOME folder for each test, and raises
 * shell.streaming_document between reports because diagnostics are written once per document.
 */
#include "core/commands/hbo_player.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/acl.h"
#include "core/testing/router_fixture.h"

namespace ruvo {
namespace {

const std::string kOk = R"({"ok":true})";
// The reply for an action or value that hbo_cmd rejects without handing any script to the view.
const std::string kAction = R"({"error":"action","ok":false})";
// The address the report calls claim to come from; it passes the access check for the "hbo"
// webview, while plain http and other hosts are refused.
constexpr const char* kStreamingPage = "https://play.max.com/video/watch/x";

class PlayerCommands : public testing::RouterFixture {
protected:
    // Creates the view through the shell directly rather than through hbo_open, so hbo_cmd has a
    // view to script.
    void open_view() { shell.create_streaming_view("https://play.max.com/", {0, 0, 640, 360}); }

    // One hbo_cmd with `value` as JSON text ("" leaves it out); answers the reply text.
    std::string cmd(const std::string& action, const std::string& value) {
        // `value` is spliced in as raw JSON text so a test can send a number in any spelling, such
        // as 1e2 or -0.0, or a value of the wrong kind. The action is quoted with nlohmann::json
        // so it always arrives as one string. For example, cmd("seek", "90") sends
        // {"action":"seek","value":90}.
        const std::string args =
            R"({"action":)" + nlohmann::json(action).dump() + (value.empty() ? "" : R"(,"value":)" + value) + "}";
        const auto answer = call("hbo_cmd", args);
        // The "refused: " prefix lets a single string comparison tell a channel refusal apart from
        // an ordinary reply that carries ok false.
        return answer.result.refused ? "refused: " + answer.result.text : answer.result.text;
    }
    std::string last_script() {
        // Answers "" while the view has taken no script, so a comparison fails plainly instead of
        // calling back() on an empty vector.
        return shell.streaming_view->scripts.empty() ? "" : shell.streaming_view->scripts.back();
    }
};

// Before any view exists, every action, whether known or not, answers "no-hbo".
TEST_F(PlayerCommands, EveryActionAnswersNoHboBeforeTheViewExists) {
    for (const char* action : {"play", "seek", "nonsense"}) {
        EXPECT_EQ(cmd(action, "1"), R"({"error":"no-hbo","ok":false})") << action;
    }
}

TEST_F(PlayerCommands, ActionsValuesAndTheScriptsTheyHandOver) {
    open_view();
    // Every script begins with this guard, so it does nothing on a document where window.__ruvoHbo
    // is not defined.
    const std::string prefix = "window.__ruvoHbo&&window.__ruvoHbo.cmd(";
    struct Case {
        const char* action;
        const char* value;   // JSON text; "" for none
        const char* script;  // nullptr: answered "action"
    };
    // What the expected scripts require. play and pause drop any value. seek takes 0 through
    // 86400, rate takes 0.5 through 2, and volume takes 0 through 1. overlay and controls turn 1
    // and 1e300 into 1, and 0.5, 0 and -7 into 0. Numbers come out as shortest decimals, so 1e2
    // becomes 100 and -0.0 becomes 0. Action names must match exactly in case and spacing, and a
    // name with quotes and parentheses in it is rejected.
    const Case cases[] = {
        {"play", "", "'play')"},
        {"play", "12", "'play')"},
        {"play", "null", "'play')"},
        {"pause", "", "'pause')"},
        {"seek", "0", "'seek',0)"},
        {"seek", "86400", "'seek',86400)"},
        {"seek", "1234.5", "'seek',1234.5)"},
        {"seek", "90", "'seek',90)"},
        {"seek", "-0.0", "'seek',0)"},
        {"seek", "0.000001", "'seek',0.000001)"},
        {"seek", "1e2", "'seek',100)"},
        {"seek", "-0.001", nullptr},
        {"seek", "86400.5", nullptr},
        {"seek", "1e21", nullptr},
        {"seek", "", nullptr},
        {"seek", "null", nullptr},
        {"rate", "0.5", "'rate',0.5)"},
        {"rate", "2", "'rate',2)"},
        {"rate", "0.49", nullptr},
        {"rate", "2.01", nullptr},
        {"volume", "0", "'volume',0)"},
        {"volume", "0.25", "'volume',0.25)"},
        {"volume", "1", "'volume',1)"},
        {"volume", "1.5", nullptr},
        {"overlay", "1", "'overlay',1)"},
        {"overlay", "0.5", "'overlay',0)"},
        {"overlay", "0", "'overlay',0)"},
        {"overlay", "-7", "'overlay',0)"},
        {"overlay", "", nullptr},
        {"controls", "1e300", "'controls',1)"},
        {"Play", "", nullptr},
        {" play", "", nullptr},
        {"play');alert(1);('", "", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        // Counting scripts before each call lets a rejected case show that nothing reached the
        // view, not only that the reply was "action".
        const std::size_t before = shell.streaming_view->scripts.size();
        const std::string reply = cmd(c.action, c.value);
        if (c.script) {
            EXPECT_EQ(reply, kOk) << c.action << " " << c.value;
            EXPECT_EQ(last_script(), prefix + c.script) << c.action << " " << c.value;
        } else {
            EXPECT_EQ(reply, kAction) << c.action << " " << c.value;
            EXPECT_EQ(shell.streaming_view->scripts.size(), before) << c.action << " " << c.value;
        }
    }
}

TEST_F(PlayerCommands, ValuesOfAnotherKindAreRefusedByTheChannel) {
    open_view();
    // A string, boolean, array or object value is refused while the arguments are read, with an
    // "invalid args `value`" text, rather than answered "action".
    for (const char* value : {R"("1")", "true", "[1]", R"({"v":1})"}) {
        EXPECT_EQ(cmd("play", value).rfind("refused: invalid args `value`", 0), 0u) << value;
    }
    // A request without an action is refused as well, and no case in this test hands a script to
    // the view.
    EXPECT_EQ(call("hbo_cmd", R"({"value":1})").result.refused, true);
    EXPECT_TRUE(shell.streaming_view->scripts.empty());
}

TEST_F(PlayerCommands, AScriptTheViewCannotTakeAnswersTheShellsText) {
    open_view();
    // eval_failure makes the recording shell fail the script; the command then answers with that
    // text as its error.
    shell.eval_failure = "view gone";
    EXPECT_EQ(cmd("play", ""), R"({"error":"view gone","ok":false})");
}

// The expected texts are the shortest that read back to the same double, and none uses an
// exponent. 1e21 is written out as 22 digits, and 0.1 + 0.2 keeps all 17 significant digits.
TEST(ShortestDecimal, RoundTripsWithoutExponent) {
    const std::pair<double, const char*> cases[] = {
        {90, "90"},
        {90.5, "90.5"},
        {1.0 / 3, "0.3333333333333333"},
        {0.000001, "0.000001"},
        {86400, "86400"},
        {1234.5, "1234.5"},
        {-0.0, "0"},
        {-2.25, "-2.25"},
        {1e21, "1000000000000000000000"},
        {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortest_decimal(value), text);
        // Parsing each expected text back with strtod checks the round trip independently of
        // shortest_decimal itself.
        EXPECT_EQ(std::strtod(text, nullptr), value);
    }
}

class Reports : public PlayerCommands {
protected:
    // The folder name carries the process id and the test name, so parallel runs and consecutive
    // tests never share a folder.
    std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("ruvo-reports-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Where the diagnostics file is expected: an app folder under XDG_DATA_HOME, then
    // hbo-diag.json.
    std::filesystem::path file = data / "app.ruvo.desktop" / "hbo-diag.json";
    // An unset variable is saved as "", which TearDown turns back into unsetenv.
    std::string saved_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        open_view();
        // An upper-case scheme and host with a query. The events test expects the url member to
        // come out with scheme and host lower-cased and the query kept.
        shell.streaming_uri = "HTTPS://Play.max.com/video/watch/x?t=1";
    }
    void TearDown() override {
        if (saved_xdg.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
        // Removes the folder and the diagnostics file in it, so no test sees another's file.
        std::filesystem::remove_all(data);
    }
    CallResult report(const std::string& state, const std::string& webview = "hbo",
                      const std::string& uri = kStreamingPage) {
        // Sends one report as if from the given webview and page; the defaults are the streaming
        // view on its page.
        return call("hbo_report", R"({"state":)" + state + "}", webview, uri).result;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ostringstream text;
        // A missing file inserts nothing, so read answers "".
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
};

// Each report answers null and becomes one event to "main", including state null and a bare
// string. The event's state has its object keys sorted, and its url is the view's current address,
// or "" once the shell has none.
TEST_F(Reports, EachReportReachesMainWithTheViewsAddressSortedMembersAndNoFileWork) {
    EXPECT_EQ(report(R"({"t":1.5,"kind":"tick","present":true})"), CallResult::reply("null"));
    EXPECT_EQ(report("null"), CallResult::reply("null"));
    shell.streaming_uri = "";
    EXPECT_EQ(report(R"("x")"), CallResult::reply("null"));
    const std::string url = "https://play.max.com/video/watch/x?t=1";
    EXPECT_EQ(shell.events,
              (std::vector<testing::RecordingShell::Event>{
                  {"main", "hbo-state", R"({"state":{"kind":"tick","present":true,"t":1.5},"url":")" + url + R"("})"},
                  {"main", "hbo-state", R"({"state":null,"url":")" + url + R"("})"},
                  {"main", "hbo-state", R"({"state":"x","url":""})"},
              }));
    // Reports without "diag" do no file work, not even creating the XDG folder.
    EXPECT_FALSE(std::filesystem::exists(data));
}

// The file tells what the user watched: only the user may read it, also when an earlier
// version of the program left it readable by others.
TEST_F(Reports, DiagnosticsRewriteTheFileWholeAsIndentedJsonOnlyTheUserCanRead) {
    using std::filesystem::perms;
    report(R"({"kind":"tick","diag":{"testids":["b","a"],"selectorsMatched":[]}})");
    // The file holds the diag member alone, indented by two spaces. Its keys are sorted, but array
    // order is kept ("b" before "a").
    EXPECT_EQ(read(file), "{\n  \"selectorsMatched\": [],\n  \"testids\": [\n    \"b\",\n    \"a\"\n  ]\n}");
    EXPECT_EQ(std::filesystem::status(file).permissions(), perms::owner_read | perms::owner_write);
    // The file is widened to group and others reading, then a new document triggers another write,
    // which must narrow it back to owner-only.
    std::filesystem::permissions(file, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    ++shell.streaming_document;
    report(R"({"kind":"tick","diag":{"testids":["b","a"],"selectorsMatched":[]}})");
    EXPECT_EQ(std::filesystem::status(file).permissions(), perms::owner_read | perms::owner_write);
    report(R"({"kind":"tick"})");
    // 65 is the byte length of the text written above; a report without "diag" leaves it as it
    // was.
    EXPECT_EQ(read(file).size(), 65u);  // untouched without "diag"
    ++shell.streaming_document;
    report(R"({"diag":null})");
    // Under a new document, a null diag is written as the text null.
    EXPECT_EQ(read(file), "null");
    // Four reports give four events, whether or not the file was written.
    EXPECT_EQ(shell.events.size(), 4u);
}

// The bridge script sends them once per document; a page may send them with every report.
TEST_F(Reports, DiagnosticsAreWrittenOncePerDocument) {
    report(R"({"diag":{"testids":["first"]}})");
    const auto written = std::filesystem::last_write_time(file);
    // Moving the write time back an hour makes any rewrite visible, since a rewrite would set a
    // current time.
    std::filesystem::last_write_time(file, written - std::chrono::hours(1));
    for (int i = 0; i < 5; ++i) report(R"({"diag":{"testids":["again"]}})");
    EXPECT_EQ(std::filesystem::last_write_time(file), written - std::chrono::hours(1));
    EXPECT_NE(read(file).find("first"), std::string::npos);
    EXPECT_EQ(shell.events.size(), 6u);  // every report still reaches the page

    // A new document allows one more write.
    ++shell.streaming_document;
    report(R"({"diag":{"testids":["next"]}})");
    EXPECT_NE(read(file).find("next"), std::string::npos);
}

// A report far above any real snapshot is refused before its arguments are read: neither the
// page nor the file sees it. Up to the bound it goes through.
TEST_F(Reports, AReportBeyondTheBoundIsRefusedUnread) {
    // longest_call gives the byte bound on a call's argument text for the named webview.
    const std::size_t bound = *longest_call("hbo");
    const std::string head = R"({"state":{"diag":{},"pad":")", tail = R"("}})";
    // The pad is sized so that the whole argument text is exactly the bound, which must still be
    // accepted.
    const std::string longest = head + std::string(bound - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(longest.size(), bound);
    EXPECT_EQ(call("hbo_report", longest, "hbo", kStreamingPage).result, CallResult::reply("null"));
    const CallResult refused =
        call("hbo_report", head + std::string(16 * bound, 'x') + tail, "hbo", kStreamingPage).result;
    EXPECT_TRUE(refused.refused);
    EXPECT_EQ(refused.text, kCallTooLong);
    EXPECT_EQ(shell.events.size(), 1u);
    ++shell.streaming_document;
    // Under a new document, a text only head and tail longer than the bound is also refused. Its
    // diag is never read, so the file keeps the "{}" from the accepted report.
    EXPECT_TRUE(call("hbo_report", head + std::string(bound, 'x') + tail, "hbo", kStreamingPage).result.refused);
    EXPECT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(read(file), "{}");
    EXPECT_FALSE(longest_call("main"));  // the program's own page is not bound
}

TEST_F(Reports, AnUnwritableFolderStillSendsTheEvent) {
    std::filesystem::create_directories(data);
    // A plain file where the app folder should be makes the folder impossible to create.
    std::ofstream(data / "app.ruvo.desktop") << "a file where the folder should be";
    EXPECT_EQ(report(R"({"diag":{}})"), CallResult::reply("null"));
    EXPECT_EQ(shell.events.size(), 1u);
}

TEST_F(Reports, OnlyTheStreamingViewMayReport) {
    // The access check refuses it from the page; the command itself ignores any other caller.
    EXPECT_TRUE(report(R"({"diag":{}})", "main", testing::kMainPage).refused);
    // The same state from an http page or another host is refused.
    EXPECT_TRUE(report(R"({"diag":{}})", "hbo", "http://play.max.com/").refused);
    EXPECT_TRUE(report(R"({"diag":{}})", "hbo", "https://evil.example/").refused);
    // The streaming view may only report: player commands and sign-in are refused from it.
    EXPECT_TRUE(call("hbo_cmd", R"({"action":"play"})", "hbo", kStreamingPage).result.refused);
    EXPECT_TRUE(call("sign_in", "{}", "hbo", kStreamingPage).result.refused);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_TRUE(call("hbo_report", "{}", "hbo", kStreamingPage).result.refused);  // state missing
}

}  // namespace
}  // namespace ruvo
