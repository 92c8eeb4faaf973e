/*
 * Table-driven test of normalise_chat_text. It covers trimming, the 500-unit cut with two-byte and
 * four-byte characters, and the removal of control and direction characters while other marks are
 * kept. Each case names itself in the failure message.
 */
#include "chat_text.h"

#include <gtest/gtest.h>

namespace ruvo::room {
namespace {

TEST(ChatText, TrimsAndCutsInUtf16Units) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    // 499 'a' plus an emoji's two units makes 501, so the whole pair goes; with 498 'a' it fits
    // and the 'b' after it is cut.
    const Case cases[] = {
        {"blanks around", " \t oi \n", "oi"},
        {"only blanks", "  \r\n ", ""},
        {"inner blanks kept", "a  b", "a  b"},
        {"600 letters give 500", std::string(600, 'a'), std::string(500, 'a')},
        {"accented letters count one each",
         std::string(300, 'a') +
             [] {
                 std::string s;
                 // 300 'a' plus 300 é makes 600 units, each é one unit in two bytes, so the cut at
                 // 500 keeps 200 é.
                 for (int i = 0; i < 300; ++i) s += "\xC3\xA9";
                 return s;
             }(),
         std::string(300, 'a') +
             [] {
                 std::string s;
                 for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
                 return s;
             }()},
        {"a pair is never split", std::string(499, 'a') + emoji, std::string(499, 'a')},
        {"a pair that fits", std::string(498, 'a') + emoji + "b", std::string(498, 'a') + emoji},
        {"NUL and other controls dropped", std::string("o\0i\x07!", 5), "oi!"},
        {"direction overrides and isolates dropped", "\xE2\x80\xAEoi\xE2\x80\xAC \xE2\x81\xA7x\xE2\x81\xA9", "oi x"},
        {"other marks kept",
         "a\xE2\x80\x8F"
         "b",
         "a\xE2\x80\x8F"
         "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_chat_text(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace ruvo::room
