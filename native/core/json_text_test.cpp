/*
 * Pins the exact bytes that write_json produces: key order, escaping, UTF-8 repair and numbers.
 * Also checks what ok_reply and error_reply build, and that append_json_text turns any bytes into
 * a JSON string that parses.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/replies.h"

namespace ruvo {
namespace {

using nlohmann::json;

// what only labels the case; value is written and must match written byte for byte.
struct WriteCase {
    const char* what;
    json value;
    std::string written;
};

class WriteJson : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteJson, IsCompactWithKeysInByteOrder) {
    EXPECT_EQ(write_json(GetParam().value), GetParam().written);
}

// Cases are named by their index, since the what texts hold spaces that a test name may not
// contain.
INSTANTIATE_TEST_SUITE_P(
    Replies, WriteJson,
    ::testing::Values(WriteCase{"keys sorted whatever the insertion order",
                                json{{"src", ""}, {"room", ""}, {"lab", false}}, R"({"lab":false,"room":"","src":""})"},
                      WriteCase{"at every depth",
                                json{{"z", json{{"b", 1}, {"a", json::array({json{{"y", 1}, {"x", 2}}})}}}},
                                R"({"z":{"a":[{"x":2,"y":1}],"b":1}})"},
                      // Byte order: capitals before lower case, and UTF-8 lead bytes after ASCII.
                      WriteCase{"by byte, not by letter", json{{"b", 1}, {"B", 2}, {"\xC3\xA9", 3}, {"_", 4}},
                                "{\"B\":2,\"_\":4,\"b\":1,\"\xC3\xA9\":3}"},
                      WriteCase{"only quote, backslash and controls escaped", json("a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f"),
                                R"("a\"b\\c/d\b\f\n\r\t\u0001\u001f)"
                                "\x7f\""},
                      WriteCase{"non-ASCII written as UTF-8", json("S\xC3\xA3o Paulo \xE2\x80\x94 \xF0\x9F\x8E\xAC"),
                                "\"S\xC3\xA3o Paulo \xE2\x80\x94 \xF0\x9F\x8E\xAC\""},
                      WriteCase{"invalid UTF-8 becomes U+FFFD",
                                json(std::string("a\xFF"
                                                 "b\xC3",
                                                 4)),
                                "\"a\xEF\xBF\xBD"
                                "b\xEF\xBF\xBD\""},
                      WriteCase{"numbers", json{{"i", -3}, {"u", 18446744073709551615u}, {"f", 0.25}},
                                R"({"f":0.25,"i":-3,"u":18446744073709551615})"}),
    [](const auto& info) { return std::to_string(info.index); });

// ok_reply sets ok to true even over an ok already given, and treats null and an empty object
// alike.
TEST(Replies, OkReplyAddsOkTrueAndOverwritesIt) {
    EXPECT_EQ(write_json(ok_reply(nullptr)), R"({"ok":true})");
    EXPECT_EQ(write_json(ok_reply(json{{"ok", false}, {"url", "u"}})), R"({"ok":true,"url":"u"})");
    EXPECT_EQ(write_json(ok_reply(json::object())), R"({"ok":true})");
}

// Arrays, strings, numbers and booleans all come out as the same fixed failure, with error
// "reply".
TEST(Replies, OkReplyOfAnythingButAnObjectStillSettlesAsAFailure) {
    for (const json& value : {json::array({1}), json("text"), json(3), json(true)}) {
        EXPECT_EQ(write_json(ok_reply(value)), R"({"error":"reply","ok":false})") << value;
    }
}

// error_reply keeps the code text exactly as given, with no members besides error and ok.
TEST(Replies, ErrorReplyHasExactlyErrorAndOk) {
    EXPECT_EQ(write_json(error_reply("code")), R"({"error":"code","ok":false})");
    EXPECT_EQ(write_json(error_reply("error sending request for url (x)")),
              R"j({"error":"error sending request for url (x)","ok":false})j");
}

// Every case must also parse once it is closed into an array, which proves the output is one whole
// JSON string.
TEST(JsonText, WritesAnyBytesAsAValidJsonString) {
    // The expected texts show that U+2028 and U+10FFFF pass unescaped, and that 0x7F stays a raw
    // byte, because only controls below 0x20 are escaped.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"aspas \" e barra \\ e /", R"("aspas \" e barra \\ e /")"},
        {"linha\nnova\r\tfim\b\f", R"("linha\nnova\r\tfim\b\f")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f)"
                                             "\x7f\""},
        {"ção é 🎬 \u2028 \U0010FFFF", "\"ção é 🎬 \u2028 \U0010FFFF\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate,
        // past U+10FFFF, a byte that never begins one.
        {"a\x80z", "\"a\uFFFDz\""},
        {"a\xC3", "\"a\uFFFD\""},
        {"\xC0\xAF", "\"\uFFFD\uFFFD\""},
        {"\xE0\x80\xAF", "\"\uFFFD\uFFFD\uFFFD\""},
        {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},
        {"\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},
        {"\xFF", "\"\uFFFD\""},
    };
    for (const auto& [text, expected] : cases) {
        // append_json_text appends, so the leading "[" must survive and is cut off before
        // comparing; it also turns the text into a JSON array once "]" is added.
        std::string out = "[";
        append_json_text(out, text);
        EXPECT_EQ(out.substr(1), expected) << text;
        EXPECT_NO_THROW([[maybe_unused]] const auto parsed = nlohmann::json::parse(out + "]")) << text;
    }
}

}  // namespace
}  // namespace ruvo
