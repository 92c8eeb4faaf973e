#include "core/utf8.h"

#include <gtest/gtest.h>

namespace ruvo {
namespace {

constexpr const char* kFFFD = "\xEF\xBF\xBD";

struct Utf8Case {
    std::string bytes;
    bool valid;
    std::string repaired;
};

TEST(Utf8, ValidatesAndRepairsByMaximalSubparts) {
    const std::string r = kFFFD;
    const Utf8Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"\xC3\xA3\xE2\x80\x94\xF0\x9F\x8E\xAC", true, "\xC3\xA3\xE2\x80\x94\xF0\x9F\x8E\xAC"},
        {std::string("\0a", 2), true, std::string("\0a", 2)},
        {"\x80", false, r},                          // lone continuation byte
        {"\xC0\xAF", false, r + r},                  // overlong lead bytes are never valid
        {"\xE0\x80\xAF", false, r + r + r},          // overlong three-byte form
        {"\xED\xA0\x80", false, r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
        {"\xE2\x80", false, r},                      // truncated: one replacement
        {"\xF0\x9F\x8E"
         "a",
         false, r + "a"},  // truncated before an ASCII byte
        {"a\xFF"
         "b",
         false, "a" + r + "b"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << ::testing::PrintToString(c.bytes);
    }
}

}  // namespace
}  // namespace ruvo
