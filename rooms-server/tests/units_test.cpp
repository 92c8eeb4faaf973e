// Pure helpers: text cuts and folding, form decoding, room codes, image recognition, config,
// request rates.

#include "config.h"
#include "image.h"
#include "io_runner.h"
#include "random.h"
#include "rate_limiter.h"
#include "text.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <stdexcept>
#include <thread>

#include <map>
#include <set>

namespace ruvo::rooms {
namespace {

TEST(Text, CutsByCharactersNotBytes) {
    // Each case is an input, a character count and the expected cut. "ãéí" cut to 2 keeps two
    // two-byte letters, four bytes. The emoji counts as one character though it takes four bytes.
    // A count of zero, or an empty text, gives an empty result.
    const std::tuple<std::string, std::size_t, std::string> cases[] = {
        {"abc", 5, "abc"}, {"abc", 2, "ab"}, {"ãéí", 2, "ãé"}, {"a😀b", 2, "a😀"}, {"", 3, ""}, {"xyz", 0, ""},
    };
    for (const auto& [text, n, expected] : cases) EXPECT_EQ(first_chars(text, n), expected) << text;
}

TEST(Text, FoldsCaseForSearch) {
    // The expected text sets which letters fold: Ã, Ç, É and Ā become lower case, while Œ is left
    // unchanged.
    EXPECT_EQ(fold_case("SÃO João ÇÉ Ā Œ"), "são joão çé ā Œ");
    EXPECT_EQ(fold_case(std::string("A\xC3", 2)), std::string("a\xC3", 2));  // cut sequence kept
}

TEST(Text, DecodesFormEncoding) {
    // + decodes to a space while %2B decodes to a literal plus, so the two stay distinct.
    EXPECT_EQ(form_decode("a+b%26c%2Bd"), "a b&c+d");
    EXPECT_EQ(form_decode("100%"), "100%");
    // A percent sign not followed by two hex digits, whether at the end or before other
    // characters, is kept as written.
    EXPECT_EQ(form_decode("%zz%4"), "%zz%4");
    // When the key appears twice, the first value is returned; its %C3%A3 is two UTF-8 bytes that
    // form one letter.
    EXPECT_EQ(query_value("x=1&q=S%C3%A3o+Paulo&q=2", "q"), "São Paulo");
    // A key with no = counts as present with an empty value, whereas an absent key gives nullopt.
    EXPECT_EQ(query_value("ticket", "ticket"), "");
    EXPECT_EQ(query_value("a=1", "q"), std::nullopt);
}

TEST(RoomCodes, UseEveryLetterOfTheAlphabetAndNothingElse) {
    std::map<char, int> seen;
    std::set<std::string> codes;
    // 4000 codes of eight letters each make 32000 draws; every code must be valid and none may
    // repeat.
    for (int i = 0; i < 4000; ++i) {
        const std::string code = new_room_code();
        ASSERT_TRUE(is_room_code(code)) << code;
        codes.insert(code);
        for (const char c : code) ++seen[c];
    }
    EXPECT_EQ(codes.size(), 4000u);
    // Each seen letter came from a valid code, so an equal count means every letter of the
    // alphabet was drawn at least once.
    ASSERT_EQ(seen.size(), kRoomCodeAlphabet.size());
    // 32000 draws over 32 letters: about 1000 each; a biased draw shows far outside this band.
    for (const auto& [letter, count] : seen) {
        EXPECT_GT(count, 800) << letter;
        EXPECT_LT(count, 1200) << letter;
    }
    // The refused codes are seven and nine characters long, hold a 1 or an O that the alphabet
    // lacks, or use lower case.
    for (const std::string bad : {"ABCD234", "ABCD23450", "ABCD2341", "abcd2345", "ABCDO345"}) {
        EXPECT_FALSE(is_room_code(bad)) << bad;
    }
}

TEST(Images, AreRecognisedByTheirFirstBytes) {
    // Only the leading signature decides the type. A RIFF container counts as WebP only when bytes
    // 8 to 11 read WEBP, and markup or empty input gives no type.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"RIFF\1\2\3\4WEBP", "image/webp"},
        {"RIFF\1\2\3\4WAVE", std::nullopt},
        {"<svg/>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [bytes, type] : cases) EXPECT_EQ(image_content_type(bytes), type) << bytes;
    EXPECT_EQ(image_id("abc"), "ba7816bf8f01cfea414140de5dae2223");  // SHA-256 prefix
}

TEST(Config, ComesFromFlagsOverTheEnvironment) {
    const std::map<std::string, std::string> env = {{"RUVO_ROOMS_LISTEN", "127.0.0.1:9000"},
                                                    {"RUVO_ROOMS_DB", "/data/env.db"},
                                                    {"RUVO_ROOMS_FIREBASE_PROJECT", "proj"},
                                                    {"RUVO_ROOMS_FIREBASE_KEYS", "/keys.json"}};
    // Environment reads go through lookup, which here answers from the map, so the test controls
    // every variable.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
        const auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    // With no flags, every value comes from the environment, and dev stays off when a Firebase
    // project and keys are given.
    const auto from_env = parse_config({}, lookup);
    ASSERT_TRUE(from_env.config) << from_env.error;
    EXPECT_EQ(from_env.config->port, 9000);
    EXPECT_EQ(from_env.config->db_path, "/data/env.db");
    EXPECT_FALSE(from_env.config->dev);
    EXPECT_EQ(from_env.config->firebase_project, "proj");

    // Flags win over the environment for listen and db, and the bracketed IPv6 host is kept
    // without its brackets.
    const auto flags = parse_config({"--listen", "[::1]:8000", "--db", "x.db", "--dev"}, lookup);
    ASSERT_TRUE(flags.config) << flags.error;
    EXPECT_EQ(flags.config->host, "::1");
    EXPECT_EQ(flags.config->port, 8000);
    EXPECT_EQ(flags.config->db_path, "x.db");
    EXPECT_TRUE(flags.config->dev);

    // When nothing is given at all, the defaults apply and dev mode is on.
    const auto none = parse_config({}, [](const char*) { return std::nullopt; });
    ASSERT_TRUE(none.config);
    EXPECT_TRUE(none.config->dev);
    EXPECT_EQ(none.config->host, "127.0.0.1");
    EXPECT_EQ(none.config->port, 8787);
    EXPECT_EQ(none.config->db_path, "ruvo-rooms.db");
}

TEST(Config, LocalhostIsLoopbackAndUnsignedTokensStayOnIt) {
    const auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    // localhost is rewritten to the IPv4 loopback address text.
    const auto local = parse_config({"--listen", "localhost:8000"}, no_env);
    ASSERT_TRUE(local.config) << local.error;
    EXPECT_EQ(local.config->host, "127.0.0.1");
    EXPECT_TRUE(local.config->dev);

    const std::vector<std::string> emulator = {"--auth-emulator", "--firebase-project", "demo"};
    // With the auth emulator, every loopback listen address is accepted. Each wildcard or LAN
    // address below is refused with an error that mentions loopback.
    for (const char* listen : {"127.0.0.1:0", "[::1]:0", "localhost:0"}) {
        std::vector<std::string> args(emulator);
        args.insert(args.end(), {"--listen", listen});
        EXPECT_TRUE(parse_config(args, no_env).config) << listen;
    }
    for (const char* listen : {"0.0.0.0:0", "192.168.1.5:0", "[::]:0"}) {
        std::vector<std::string> args(emulator);
        args.insert(args.end(), {"--listen", listen});
        const auto refused = parse_config(args, no_env);
        EXPECT_FALSE(refused.config) << listen;
        EXPECT_NE(refused.error.find("loopback"), std::string::npos) << refused.error;
    }
}

TEST(Config, ThePublicAddressIsAPlainOriginOfHttpOrHttps) {
    const auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    // A single trailing slash is dropped, and IPv6 hosts keep their brackets.
    const std::pair<const char*, const char*> accepted[] = {
        {"https://rooms.example.com", "https://rooms.example.com"},
        {"https://rooms.example.com/", "https://rooms.example.com"},
        {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
        {"http://[::1]:8787", "http://[::1]:8787"},
    };
    for (const auto& [given, kept] : accepted) {
        const auto outcome = parse_config({"--public-url", given}, no_env);
        ASSERT_TRUE(outcome.config) << given << ": " << outcome.error;
        EXPECT_EQ(outcome.config->public_url, kept);
    }
    // Refused values: no scheme, a scheme other than http or https, an empty host, and any path,
    // query, user info, space or fragment.
    for (const char* refused : {"rooms.example.com", "ftp://rooms.example.com", "https://", "https://a/b",
                                "https://a?b", "https://user@a", "https://a b", "https://a#b"}) {
        const auto outcome = parse_config({"--public-url", refused}, no_env);
        EXPECT_FALSE(outcome.config) << refused;
        EXPECT_NE(outcome.error.find("public"), std::string::npos) << outcome.error;
    }
    // Without the flag, public_url is empty.
    EXPECT_EQ(parse_config({}, no_env).config->public_url, "");
}

// A handler that throws costs its own work, not the thread that runs every other connection.
TEST(RateLimiter, CountsEachKeyWithinASlidingWindow) {
    using std::chrono::seconds;
    test::VirtualClock clock;
    // Allows two calls per key within 60 seconds. Time comes from the test clock, so it moves only
    // when advanced.
    RateLimiter limiter(2, seconds(60), clock.reader());
    EXPECT_TRUE(limiter.allow("ana"));
    clock.advance(seconds(30));
    EXPECT_TRUE(limiter.allow("ana"));
    // A third call inside the window is refused, while another key keeps its own count.
    EXPECT_FALSE(limiter.allow("ana"));
    EXPECT_TRUE(limiter.allow("bia"));
    clock.advance(seconds(30));  // the first has left the window; the refused one never counted
    EXPECT_TRUE(limiter.allow("ana"));
    // ana's window now holds the calls at 30 and 60 seconds, which is two, so the next call is
    // refused.
    EXPECT_FALSE(limiter.allow("ana"));
}

TEST(IoRunner, AThreadOutlivesAHandlerThatThrows) {
    boost::asio::io_context ioc;
    bool after = false;
    // A std::exception with a message and a bad_alloc are both posted before the flag, so the
    // runner must survive each one to reach the third handler.
    boost::asio::post(ioc, [] { throw std::runtime_error("broken handler"); });
    boost::asio::post(ioc, [] { throw std::bad_alloc(); });
    boost::asio::post(ioc, [&] { after = true; });
    ::testing::internal::CaptureStderr();
    // The join relies on run_until_stopped returning once the context has no work left.
    std::thread runner([&] { run_until_stopped(ioc); });
    runner.join();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(after);
    // The thrown message must be written to stderr, which is captured around the run.
    EXPECT_NE(log.find("broken handler"), std::string::npos) << log;
}

}  // namespace
}  // namespace ruvo::rooms
