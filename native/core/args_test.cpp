/*
 * Checks ArgReader by reading a payload the way a command would and comparing either the values
 * read or the exact refusal text against a table. The helper `read` parses the payload, asks the
 * reader for each "kind:key" item in order, and collects the results into a JSON array. At the end
 * it answers the reader's refusal in place of the values whenever there is one. The parameterised
 * cases are grouped by argument kind: texts, numbers, rects, any value, and the payload's own
 * form. A separate test bounds how deeply a payload may nest.
 */
#include "core/args.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace ruvo {
namespace {

using nlohmann::json;

// Reads arguments the way a command does: "kind:key" in order. Answers the values read
// (absent as null, a Rect as its four numbers) or the refusal.
std::string read(const std::string& command, const std::string& payload_text, const std::string& reads) {
    // Any text is parsed here, including non-JSON and the empty string; the Payloads cases show
    // that such a payload is refused only once a key is actually read from it.
    const Payload payload = Payload::parse(payload_text);
    ArgReader args(command, payload);
    json values = json::array();
    std::istringstream list(reads);
    for (std::string item; list >> item;) {
        // An item without a colon makes find return npos, so both substr calls yield the whole
        // item (npos + 1 wraps to 0); such a kind matches no branch and nothing is read.
        const std::string kind = item.substr(0, item.find(':'));
        const std::string key = item.substr(item.find(':') + 1);
        // Generic over each reader's optional-like result: an engaged value is stored as is, even
        // a false boolean, and an absent one becomes JSON null.
        auto put = [&](const auto& value) { values.push_back(value ? json(*value) : json(nullptr)); };
        // The kinds are tested one after another rather than with else, so an unknown kind simply
        // reads nothing and adds no entry.
        if (kind == "text") put(args.text(key));
        if (kind == "opt_text") put(args.optional_text(key));
        if (kind == "bool") put(args.boolean(key));
        if (kind == "opt_num") put(args.optional_number(key));
        if (kind == "any") put(args.any(key));
        if (kind == "opt_any") put(args.optional_any(key));
        if (kind == "rect") {
            const auto r = args.rect(key);
            // The Rect is spelled as its four numbers in x, y, width, height order, so the
            // expected answers can compare it as a plain array.
            values.push_back(r ? json::array({r->x, r->y, r->width, r->height}) : json(nullptr));
        }
    }
    // The refusal is checked only after every item has been read. The create_room case expects the
    // refusal for `mode` even though `title` also fails later, so the reader must keep its first
    // refusal.
    if (args.refusal()) return *args.refusal();
    // dump writes compact JSON; numbers come back as doubles, so an integer 1 prints as "1.0" and
    // -3e2 as "-300.0".
    return values.dump();
}

struct ArgCase {
    const char* command;
    const char* payload;
    const char* reads;
    const char* answer;  // the values read, or the refusal
};

// An empty fixture that only carries the ArgCase parameter for the suites below.
class ReadingArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ReadingArguments, AnswersValuesOrTheExactRefusal) {
    const ArgCase& c = GetParam();
    // The payload is streamed into the failure message so that a failing row can be told apart
    // from the others.
    EXPECT_EQ(read(c.command, c.payload, c.reads), c.answer) << c.payload;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingArguments,
    ::testing::Values(
        ArgCase{"ticket", "{}", "text:code", "command ticket missing required key code"},
        ArgCase{"ticket", R"({"code":"K7MP2XQ9"})", "text:code", R"(["K7MP2XQ9"])"},
        ArgCase{"ticket", R"({"code":5})", "text:code",
                "invalid args `code` for command `ticket`: invalid type: integer `5`, expected a string"},
        ArgCase{"ticket", R"({"code":null})", "text:code",
                "invalid args `code` for command `ticket`: invalid type: null, expected a string"},
        ArgCase{"ticket", R"({"code":["a"]})", "text:code",
                "invalid args `code` for command `ticket`: invalid type: sequence, expected a string"},
        // The first argument that fails is the one named, in reading order.
        ArgCase{"create_room", R"({"title":5})", "text:mode opt_text:visibility opt_text:title",
                "command create_room missing required key mode"},
        ArgCase{"create_room", R"({"mode":"group","title":1.5})", "text:mode opt_text:visibility opt_text:title",
                "invalid args `title` for command `create_room`: invalid type: floating point `1.5`, expected a "
                "string"},
        ArgCase{"create_room", R"({"mode":"group","visibility":null})", "text:mode opt_text:visibility opt_text:title",
                R"(["group",null,null])"},
        // Members the command does not read are ignored; a repeated key keeps its last value.
        ArgCase{"set_fullscreen", R"({"on":true,"on":false,"x":1})", "bool:on", "[false]"},
        ArgCase{"set_fullscreen", R"({"on":"true"})", "bool:on",
                "invalid args `on` for command `set_fullscreen`: invalid type: string \"true\", expected a "
                "boolean"},
        ArgCase{"set_fullscreen", R"({"on":1})", "bool:on",
                "invalid args `on` for command `set_fullscreen`: invalid type: integer `1`, expected a boolean"},
        ArgCase{"invite_link", R"({"code":"a\"b\u00e3"})", "text:code", "[\"a\\\"b\xC3\xA3\"]"},
        ArgCase{"open_site", R"({"page":{"a":1}})", "text:page",
                "invalid args `page` for command `open_site`: invalid type: map, expected a string"}));

// An optional number takes integers and floats alike as a double, so 1 reads as 1.0, and null
// counts as absent. Strings and booleans are refused with "expected f64", even a string that holds
// digits.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ReadingArguments,
    ::testing::Values(
        ArgCase{"hbo_cmd", R"({"action":"seek","value":1})", "text:action opt_num:value", R"(["seek",1.0])"},
        ArgCase{"hbo_cmd", R"({"action":"seek","value":0.25})", "text:action opt_num:value", R"(["seek",0.25])"},
        ArgCase{"hbo_cmd", R"({"action":"play","value":null})", "text:action opt_num:value", R"(["play",null])"},
        ArgCase{"hbo_cmd", R"({"action":"seek","value":"1"})", "text:action opt_num:value",
                "invalid args `value` for command `hbo_cmd`: invalid type: string \"1\", expected f64"},
        ArgCase{"hbo_cmd", R"({"action":"seek","value":true})", "text:action opt_num:value",
                "invalid args `value` for command `hbo_cmd`: invalid type: boolean `true`, expected "
                "f64"}));

// A rect is read from an object with x, y, width and height, where other members are ignored, or
// from an array of exactly four numbers. An array of 3 or 5 elements is refused with a different
// wording for each, and a missing, null or repeated field is refused too.
INSTANTIATE_TEST_SUITE_P(
    Rects, ReadingArguments,
    ::testing::Values(
        ArgCase{"hbo_bounds", R"({"rect":{"x":10,"y":20,"width":640,"height":360,"z":1}})", "rect:rect",
                "[[10.0,20.0,640.0,360.0]]"},
        ArgCase{"hbo_bounds", R"({"rect":[10,20,640.5,-3e2]})", "rect:rect", "[[10.0,20.0,640.5,-300.0]]"},
        ArgCase{"hbo_bounds", R"({"rect":[10,20,640]})", "rect:rect",
                "invalid args `rect` for command `hbo_bounds`: invalid length 3, expected struct Rect with 4 "
                "elements"},
        ArgCase{"hbo_bounds", R"({"rect":[10,20,640,360,1]})", "rect:rect",
                "invalid args `rect` for command `hbo_bounds`: invalid length 5, expected fewer elements in array"},
        ArgCase{"hbo_bounds", R"({"rect":[10,"20",640,360]})", "rect:rect",
                "invalid args `rect` for command `hbo_bounds`: invalid type: string \"20\", expected f64"},
        ArgCase{"hbo_show", R"({"rect":{"x":10,"y":20,"width":640}})", "rect:rect",
                "invalid args `rect` for command `hbo_show`: missing field `height`"},
        ArgCase{"hbo_show", R"({"rect":{"x":1,"y":2,"width":3,"height":4,"x":5}})", "rect:rect",
                "invalid args `rect` for command `hbo_show`: duplicate field `x`"},
        // Only the four fields must not repeat; other members are ignored, repeated or not.
        ArgCase{"hbo_show", R"({"rect":{"x":1,"y":2,"width":3,"height":4,"z":5,"z":6}})", "rect:rect",
                "[[1.0,2.0,3.0,4.0]]"},
        ArgCase{"hbo_show", R"({"rect":{"x":1,"y":2,"width":null,"height":4}})", "rect:rect",
                "invalid args `rect` for command `hbo_show`: invalid type: null, expected f64"},
        ArgCase{"hbo_open", R"({"url":"https://play.max.com/","rect":"r"})", "text:url rect:rect",
                "invalid args `rect` for command `hbo_open`: invalid type: string \"r\", expected struct Rect"},
        ArgCase{"hbo_open", R"({"url":"https://play.max.com/"})", "text:url rect:rect",
                "command hbo_open missing required key rect"}));

// For `any`, null is a present value and is returned, while a missing key is refused; `opt_any`
// turns a missing key into null.
INSTANTIATE_TEST_SUITE_P(
    AnyValue, ReadingArguments,
    ::testing::Values(ArgCase{"hbo_report", R"({"state":null})", "any:state", "[null]"},
                      ArgCase{"hbo_report", R"({"state":{"t":[1,2]}})", "any:state", R"([{"t":[1,2]}])"},
                      ArgCase{"hbo_report", "{}", "any:state", "command hbo_report missing required key state"},
                      ArgCase{"people", R"({"path":"/v1/x"})", "text:path opt_any:body", R"(["/v1/x",null])"},
                      ArgCase{"people", R"({"path":"/v1/x","body":{}})", "text:path opt_any:body", R"(["/v1/x",{}])"}));

// An unparseable or empty payload is refused as a bytes payload as soon as a key is read. A
// top-level array has no keys, so its read is a missing key, and a top-level null makes optional
// reads absent. An empty read list loops zero times and answers "[]".
INSTANTIATE_TEST_SUITE_P(
    Payloads, ReadingArguments,
    ::testing::Values(ArgCase{"ticket", "not json", "text:code",
                              "command ticket expected a value for key code but the IPC call used a bytes payload"},
                      ArgCase{"ticket", "", "text:code",
                              "command ticket expected a value for key code but the IPC call used a bytes payload"},
                      ArgCase{"ticket", R"(["K7MP2XQ9"])", "text:code", "command ticket missing required key code"},
                      ArgCase{"public_rooms", "null", "opt_text:q", "[null]"},
                      // A command without arguments reads nothing, so any payload goes.
                      ArgCase{"whoami", "\xFF", "", "[]"}));

// Nesting 200 arrays inside the object makes the payload count as unreadable bytes, while 100
// still parses, so the depth limit lies between these two.
TEST(Payload, TooDeepIsNotRead) {
    const std::string deep = "{\"body\":" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(read("people", deep, "opt_any:body"),
              "command people expected a value for key body but the IPC call used a bytes payload");
    const std::string fine = "{\"body\":" + std::string(100, '[') + std::string(100, ']') + "}";
    // Finding "[[[[" shows the body came back as nested arrays rather than as null or a refusal.
    EXPECT_NE(read("people", fine, "opt_any:body").find("[[[["), std::string::npos);
}

}  // namespace
}  // namespace ruvo
