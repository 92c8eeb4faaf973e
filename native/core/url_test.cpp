/*
 * Checks parse_absolute_url against tables of inputs. Each row says whether the input parses and,
 * if it does, the expected scheme, host and path. It also checks that an inner NUL is refused,
 * while the trimming and the tab and newline removal of the URL Standard apply. form_encode is
 * checked one byte class at a time.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

struct UrlCase {
    const char* text;
    bool parses;
    const char* scheme;
    const char* host;  // nullptr: no authority
    const char* path;
};

TEST(ParseAbsoluteUrl, ReadsTheFormsTheProgramChecks) {
    const UrlCase cases[] = {
        {"ruvo://join/K7MP2XQ9", true, "ruvo", "join", "/K7MP2XQ9"},
        {"RUVO://JOIN/k7mp2xq9?from=site#x", true, "ruvo", "JOIN", "/k7mp2xq9"},  // host case kept
        {"ruvo:join/K7MP2XQ9", true, "ruvo", nullptr, "join/K7MP2XQ9"},           // opaque path
        {"ruvo:///join/K7MP2XQ9", true, "ruvo", "", "/join/K7MP2XQ9"},
        {"HTTPS://Play.MAX.com/video", true, "https", "play.max.com", "/video"},  // domain host lowered
        // Escapes of unreserved characters are decoded (RFC 3986 equivalence), others kept.
        {"ruvo://join/K7MP%32XQ9", true, "ruvo", "join", "/K7MP2XQ9"},
        {"ruvo://join/K7MP%2FXQ9", true, "ruvo", "join", "/K7MP%2FXQ9"},
        {"about:blank", true, "about", nullptr, "blank"},
        {"ruvo-app://localhost/index.html", true, "ruvo-app", "localhost", "/index.html"},
        {"join/K7MP2XQ9", false, "", nullptr, ""},
        {"", false, "", nullptr, ""},
        {"https://[::1/", false, "", nullptr, ""},
    };
    // ASSERT_EQ stops the test at the first input whose parse outcome is wrong; inputs that
    // rightly fail have nothing more to compare.
    for (const UrlCase& c : cases) {
        const auto url = parse_absolute_url(c.text);
        ASSERT_EQ(url.has_value(), c.parses) << c.text;
        if (!url) continue;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host.has_value(), c.host != nullptr) << c.text;
        if (c.host && url->host) {
            EXPECT_EQ(*url->host, c.host) << c.text;
        }
        EXPECT_EQ(url->path, c.path) << c.text;
    }
}

TEST(ParseAbsoluteUrl, RefusesEmbeddedNul) {
    // The explicit length of 22 keeps the NUL and the trailing x in the view: the 20 characters of
    // the URL, then two more.
    EXPECT_FALSE(parse_absolute_url(std::string_view("ruvo://join/K7MP2XQ9\0x", 22)));
}

// The URL Standard's first steps: C0 controls and spaces trimmed from both ends, ASCII tabs
// and newlines removed anywhere. Other controls and spaces inside are left to the parser.
TEST(ParseAbsoluteUrl, TrimsAndDropsWhatTheUrlStandardDoes) {
    // The third row has tabs and newlines inside the scheme, host and path, and still reads back
    // as lowered https with its host and path joined up.
    const UrlCase cases[] = {
        {"  ruvo://join/K7MP2XQ9  ", true, "ruvo", "join", "/K7MP2XQ9"},
        {"\x01\x1f\truvo://join/K7MP2XQ9\r\n", true, "ruvo", "join", "/K7MP2XQ9"},
        {"h\ttt\nps://Play.MAX\r.com/vi\tdeo", true, "https", "play.max.com", "/video"},
        {" \t\r\n ", false, "", nullptr, ""},
    };
    for (const UrlCase& c : cases) {
        const auto url = parse_absolute_url(c.text);
        ASSERT_EQ(url.has_value(), c.parses) << ::testing::PrintToString(c.text);
        if (!url) continue;
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host.value_or(""), c.host);
        EXPECT_EQ(url->path, c.path);
    }
    // The same 22 bytes with a NUL at each end do parse, because NUL is a C0 control and is
    // trimmed from the ends, unlike the inner NUL above.
    EXPECT_TRUE(parse_absolute_url(std::string_view("\0ruvo://join/K7MP2XQ9\0", 22)));
}

}  // namespace
}  // namespace ruvo

namespace ruvo {
namespace {

TEST(FormEncode, KeepsOnlyLettersDigitsAndFourMarks) {
    EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
    // Plus becomes %2B so it cannot be read back as a space, and tilde is escaped as %7E.
    EXPECT_EQ(form_encode("a b+c/d=e&f~g"), "a+b%2Bc%2Fd%3De%26f%7Eg");
    EXPECT_EQ(form_encode("é\x01"), "%C3%A9%01");
    EXPECT_EQ(form_encode(""), "");
}

}  // namespace
}  // namespace ruvo
