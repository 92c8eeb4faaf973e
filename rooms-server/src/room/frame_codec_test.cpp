/*
 * Tests the room protocol codec from both sides. Decoding is checked for every client frame type,
 * for a table of malformed frames and the error text each must give, for title cleaning and for
 * the artwork filter. Encoding is checked for sequenced frames splicing in the connection's seq,
 * for unsequenced frames ignoring it, and for matching byte for byte what the JSON library dumps
 * for the same tree over awkward strings and numbers. A last table checks expected_media_time for
 * paused, holding, rate and clamped cases.
 */
#include "frame_codec.h"
#include "art_url.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ruvo::room {
namespace {

using nlohmann::json;

TEST(FrameDecoder, ReadsEveryClientFrameType) {
    // Members the decoder does not read, such as "id" and "caps", are tolerated rather than
    // refused.
    auto hello = decode_client_frame(
        R"({"v":1,"t":"hello","id":"abc:1","d":{"protocol":1,"clientId":"a1b2c3d4e5f6","lastSeq":7,"caps":{"rate":true}}})");
    ASSERT_TRUE(hello);
    const auto& h = std::get<Hello>(hello.value());
    EXPECT_EQ(h.protocol, 1);
    EXPECT_EQ(h.clientId, "a1b2c3d4e5f6");
    EXPECT_EQ(h.lastSeq, 7u);

    // A hello without lastSeq still decodes, with lastSeq 0.
    auto first_hello = decode_client_frame(R"({"v":1,"t":"hello","d":{"protocol":1,"clientId":"x"}})");
    ASSERT_TRUE(first_hello);
    EXPECT_EQ(std::get<Hello>(first_hello.value()).lastSeq, 0u);

    auto ping = decode_client_frame(R"({"v":1,"t":"clock.ping","d":{"c0":1234.5}})");
    EXPECT_EQ(std::get<ClockPing>(ping.value()).c0, 1234.5);

    auto play = decode_client_frame(R"({"v":1,"t":"intent.play","d":{"atMediaTime":12.25,"baseVersion":3}})");
    EXPECT_EQ(std::get<IntentPlay>(play.value()).atMediaTime, 12.25);
    EXPECT_EQ(std::get<IntentPlay>(play.value()).baseVersion, 3u);

    auto pause = decode_client_frame(R"({"v":1,"t":"intent.pause","d":{"atMediaTime":1,"baseVersion":0}})");
    EXPECT_TRUE(std::holds_alternative<IntentPause>(pause.value()));

    auto seek = decode_client_frame(R"({"v":1,"t":"intent.seek","d":{"toMediaTime":99,"baseVersion":4}})");
    EXPECT_EQ(std::get<IntentSeek>(seek.value()).toMediaTime, 99);

    // Every optional member of a content intent is present here, and the art address is one the
    // filter keeps.
    auto content = decode_client_frame(
        R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"https://play.max.com/video/watch/x","title":"Filme","art":"https://artist.api.cdn.max.com/b.jpg","durationSec":5400},"baseVersion":2,"at":30,"play":true}})");
    ASSERT_TRUE(content) << content.error();
    const auto& c = std::get<IntentContent>(content.value());
    EXPECT_EQ(c.content.title, "Filme");
    EXPECT_EQ(c.content.art, "https://artist.api.cdn.max.com/b.jpg");
    EXPECT_EQ(c.content.durationSec, 5400);
    EXPECT_EQ(c.at, 30);
    EXPECT_EQ(c.play, true);

    // Without "at", "play" and "art", each optional stays empty, and a baseVersion of 0 is
    // accepted.
    auto bare_content = decode_client_frame(
        R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"i","title":"t"},"baseVersion":0}})");
    const auto& bc = std::get<IntentContent>(bare_content.value());
    EXPECT_FALSE(bc.at);
    EXPECT_FALSE(bc.play);
    EXPECT_FALSE(bc.content.art);

    auto chat = decode_client_frame(R"({"v":1,"t":"chat.send","d":{"text":"olá","mediaTime":3}})");
    EXPECT_EQ(std::get<ChatSend>(chat.value()).text, "olá");

    auto stalled = decode_client_frame(R"({"v":1,"t":"report.buffer","d":{"state":"stalled","mediaTime":3}})");
    EXPECT_TRUE(std::get<ReportBuffer>(stalled.value()).stalled);
    auto ready = decode_client_frame(R"({"v":1,"t":"report.buffer","d":{"state":"ready","mediaTime":3}})");
    EXPECT_FALSE(std::get<ReportBuffer>(ready.value()).stalled);
}

// Each case must fail with exactly its error text; only a well-formed envelope with an unknown "t"
// gives kUnknownFrameType, even for a server frame type.
TEST(FrameDecoder, RefusesMalformedFrames) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The long strings have 65, 33, 2049 and 1025 bytes for clientId, provider, id and art. "too
    // big" exceeds kMaxFrameBytes together with its envelope, and invalid UTF-8 makes the parser
    // fail.
    const Case cases[] = {
        {"not JSON", "{\"v\":1,", kMalformedFrame},
        {"empty", "", kMalformedFrame},
        {"array", R"([1,"hello",{}])", kMalformedFrame},
        {"v as a string", R"({"v":"1","t":"clock.ping","d":{"c0":1}})", kMalformedFrame},
        {"another version", R"({"v":2,"t":"clock.ping","d":{"c0":1}})", kMalformedFrame},
        {"no v", R"({"t":"clock.ping","d":{"c0":1}})", kMalformedFrame},
        {"t a number", R"({"v":1,"t":5,"d":{}})", kMalformedFrame},
        {"d an array", R"({"v":1,"t":"clock.ping","d":[]})", kMalformedFrame},
        {"d null", R"({"v":1,"t":"clock.ping","d":null})", kMalformedFrame},
        {"no d", R"({"v":1,"t":"clock.ping"})", kMalformedFrame},
        {"ping without c0", R"({"v":1,"t":"clock.ping","d":{}})", kMalformedFrame},
        {"c0 a string", R"({"v":1,"t":"clock.ping","d":{"c0":"1"}})", kMalformedFrame},
        {"hello without clientId", R"({"v":1,"t":"hello","d":{"protocol":1}})", kMalformedFrame},
        {"play without position", R"({"v":1,"t":"intent.play","d":{"baseVersion":1}})", kMalformedFrame},
        {"negative baseVersion", R"({"v":1,"t":"intent.seek","d":{"toMediaTime":1,"baseVersion":-1}})",
         kMalformedFrame},
        {"overflowing number", R"({"v":1,"t":"intent.seek","d":{"toMediaTime":1e400,"baseVersion":1}})",
         kMalformedFrame},
        {"content without title",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"i"},"baseVersion":0}})",
         kMalformedFrame},
        {"content art a number",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"i","title":"t","art":1}}})",
         kMalformedFrame},
        {"negative duration",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"i","title":"t","durationSec":-1}}})",
         kMalformedFrame},
        {"play not a bool",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"i","title":"t"},"play":1}})",
         kMalformedFrame},
        {"chat text a number", R"({"v":1,"t":"chat.send","d":{"text":5}})", kMalformedFrame},
        {"buffer state unknown", R"({"v":1,"t":"report.buffer","d":{"state":"paused"}})", kMalformedFrame},
        {"invalid UTF-8", "{\"v\":1,\"t\":\"chat.send\",\"d\":{\"text\":\"\xff\xfe\"}}", kMalformedFrame},
        {"clientId too long", R"({"v":1,"t":"hello","d":{"protocol":1,"clientId":")" + std::string(65, 'a') + "\"}}",
         kMalformedFrame},
        {"provider too long",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":")" + std::string(33, 'p') +
             R"(","id":"i","title":"t"}}})",
         kMalformedFrame},
        {"content id too long",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":")" + std::string(2049, 'i') +
             R"(","title":"t"}}})",
         kMalformedFrame},
        {"art too long",
         R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"i","title":"t","art":")" +
             std::string(1025, 'a') + "\"}}}",
         kMalformedFrame},
        {"type of no table", R"({"v":1,"t":"intent.dance","d":{}})", kUnknownFrameType},
        {"a server frame type", R"({"v":1,"t":"welcome","d":{}})", kUnknownFrameType},
        {"too big", R"({"v":1,"t":"chat.send","d":{"text":")" + std::string(kMaxFrameBytes, 'a') + "\"}}",
         kMalformedFrame},
    };
    // ASSERT stops at the first accepted case, since error() would have nothing to read there.
    for (const auto& c : cases) {
        auto d = decode_client_frame(c.text);
        ASSERT_FALSE(d) << c.what;
        EXPECT_EQ(d.error(), c.error) << c.what;
    }
}

// A content title is cut to what the page itself sends, and loses the characters that would
// hide or reorder text around it.
TEST(FrameDecoder, CleansAndCutsContentTitles) {
    // The frame is built with the JSON library, so the title is escaped correctly; "<refused>"
    // marks a decode failure, which no case here expects.
    const auto title_of = [](const std::string& title) {
        const json frame = {{"v", 1},
                            {"t", "intent.content"},
                            {"d", {{"content", {{"provider", "hbo"}, {"id", "i"}, {"title", title}}}}}};
        auto d = decode_client_frame(frame.dump());
        return d ? std::get<IntentContent>(d.value()).content.title : "<refused>";
    };
    // For ASCII each byte is one UTF-16 unit, so 300 characters become the first 200.
    EXPECT_EQ(title_of(std::string(300, 't')), std::string(200, 't'));
    // Length 7 keeps both the inner NUL and the literal's terminating one; both are removed.
    EXPECT_EQ(title_of(std::string("Fil\0me", 7)), "Filme");
    // The two multi-byte sequences are removed, and the text on either side is joined.
    EXPECT_EQ(title_of("Filme\xE2\x80\xAE(evil)\xE2\x81\xA6x"), "Filme(evil)x");
}

// Artwork reaches every member and the public list: only addresses of the image host stay, as
// the page itself admits them; any other is dropped and the rest of the content kept.
TEST(FrameDecoder, KeepsOnlyArtworkOnTheImageHost) {
    // Three outcomes are kept apart: the art kept, the art dropped from a decoded frame, and the
    // whole frame refused.
    const auto art_of = [](const json& art) {
        const json frame = {{"v", 1},
                            {"t", "intent.content"},
                            {"d", {{"content", {{"provider", "hbo"}, {"id", "i"}, {"title", "t"}, {"art", art}}}}}};
        auto d = decode_client_frame(frame.dump());
        if (!d) return std::string("<refused>");
        return std::get<IntentContent>(d.value()).content.art.value_or("<dropped>");
    };
    const std::string host(kArtHost);
    // Kept unchanged: query and fragment, a bare host, an explicit :443 and upper case. Dropped:
    // plain http, another port, user info, the host as a prefix of another host or inside a path,
    // backslash tricks, another scheme, a space, a NUL and the empty string.
    const std::pair<std::string, std::string> cases[] = {
        {"https://" + host + "/images/a.jpg?w=300#x", "https://" + host + "/images/a.jpg?w=300#x"},
        {"https://" + host, "https://" + host},
        {"https://" + host + ":443/a.jpg", "https://" + host + ":443/a.jpg"},
        {"HTTPS://ARTIST.API.CDN.MAX.COM/a.jpg", "HTTPS://ARTIST.API.CDN.MAX.COM/a.jpg"},
        {"http://" + host + "/a.jpg", "<dropped>"},
        {"https://" + host + ":8443/a.jpg", "<dropped>"},
        {"https://user@" + host + "/a.jpg", "<dropped>"},
        {"https://user:pw@" + host + "/a.jpg", "<dropped>"},
        {"https://" + host + ".evil.example/a.jpg", "<dropped>"},
        {"https://evil.example/" + host, "<dropped>"},
        {"https://evil.example\\@" + host + "/a.jpg", "<dropped>"},
        {"https://" + host + "\\evil.example", "<dropped>"},
        {"javascript:alert(1)", "<dropped>"},
        {"https://" + host + "/a b.jpg", "<dropped>"},
        {"https://" + host + "/a" + std::string(1, '\0') + ".jpg", "<dropped>"},
        {"", "<dropped>"},
    };
    for (const auto& [art, kept] : cases) EXPECT_EQ(art_of(art), kept) << art;
    // A number where a string is due still refuses the frame, unlike an address that is merely
    // rejected.
    EXPECT_EQ(art_of(1), "<refused>");  // the wrong type is still a malformed frame
}

TEST(FrameEncoder, SequencedFramesCarryTheConnectionsSeq) {
    PlaybackState p;
    p.paused = false;
    p.anchorMediaTime = 10.5;
    p.anchorServerTime = 1000;
    p.version = 9;
    p.waitingFor = {"c2"};
    p.content = ContentRef{"hbo", "https://play.max.com/x", "Título", std::nullopt, 100.0};
    // One encoding serves several connections; only the seq passed to frame_text differs.
    EncodedFrame f = encode(State{p, StateCause{"c1", "intent.play"}});
    ASSERT_TRUE(f.sequenced);

    for (std::uint64_t seq : {1ull, 42ull}) {
        std::string text = frame_text(f, seq);
        json j = json::parse(text);
        // rfind at position 0 checks a prefix: the frame must start with v and t before d.
        EXPECT_EQ(text.rfind(R"({"v":1,"t":"state",)", 0), 0u) << text;
        EXPECT_EQ(j["d"]["seq"], seq);
        EXPECT_EQ(j["d"]["cause"], json({{"by", "c1"}, {"kind", "intent.play"}}));
        const json& pb = j["d"]["playback"];
        EXPECT_EQ(pb["paused"], false);
        // rate was not set, so 1 is the PlaybackState default written out.
        EXPECT_EQ(pb["rate"], 1);
        EXPECT_EQ(pb["anchorMediaTime"], 10.5);
        EXPECT_EQ(pb["anchorServerTime"], 1000);
        EXPECT_EQ(pb["waitingFor"], json({"c2"}));
        EXPECT_EQ(pb["version"], 9);
        EXPECT_EQ(pb["content"]["title"], "Título");
        EXPECT_EQ(pb["content"]["durationSec"], 100);
        // An empty art is left out of the text, not written as null.
        EXPECT_FALSE(pb["content"].contains("art"));
    }

    // Content without a value is written as null, while a missing cause leaves its key out
    // entirely.
    json empty_room = json::parse(frame_text(encode(State{PlaybackState{}, std::nullopt}), 3));
    EXPECT_TRUE(empty_room["d"]["playback"]["content"].is_null());
    EXPECT_FALSE(empty_room["d"].contains("cause"));

    json welcome = json::parse(frame_text(
        encode(
            Welcome{PlaybackState{}, Membership{{"content"}, "host"}, {Participant{"c1", "u1", "Ana", "host", true}}}),
        1));
    EXPECT_EQ(welcome["t"], "welcome");
    EXPECT_EQ(welcome["d"]["seq"], 1);
    EXPECT_EQ(welcome["d"]["you"], json({{"permissions", {"content"}}, {"role", "host"}}));
    EXPECT_EQ(welcome["d"]["participants"][0],
              json({{"clientId", "c1"}, {"uid", "u1"}, {"name", "Ana"}, {"role", "host"}, {"buffering", true}}));

    json chat = json::parse(frame_text(encode(Chat{"c1", "oi \"você\""}), 5));
    EXPECT_EQ(chat["d"], json({{"seq", 5}, {"from", "c1"}, {"text", "oi \"você\""}}));
}

TEST(FrameEncoder, UnsequencedFramesAndPong) {
    EncodedFrame denied = encode(Denied{"permission"});
    EXPECT_FALSE(denied.sequenced);
    // An unsequenced frame ignores the seq it is given: 7 appears nowhere in the text.
    EXPECT_EQ(frame_text(denied, 7), R"({"v":1,"t":"denied","d":{"reason":"permission"}})");
    EXPECT_EQ(json::parse(encode(Error{kMalformedFrame}).head)["d"]["message"], kMalformedFrame);

    json pong = json::parse(encode_pong(123.25, 5000.5, 5000.75));
    EXPECT_EQ(pong["v"], 1);
    EXPECT_EQ(pong["t"], "clock.pong");
    EXPECT_EQ(pong["d"], json({{"c0", 123.25}, {"s1", 5000.5}, {"s2", 5000.75}}));
}

// The frames as a tree of the JSON library would write them: the bytes the pages were built
// against, the seq first in "d".
std::string tree_dump(const json& j) {
    // No indentation, no escaping of non-ASCII, and invalid UTF-8 replaced instead of throwing;
    // the hand-written encoder must match each of these choices.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}
json tree_of(const ContentRef& c) {
    json j = {{"provider", c.provider}, {"id", c.id}, {"title", c.title}};
    if (c.art) j["art"] = *c.art;
    if (c.durationSec) j["durationSec"] = *c.durationSec;
    return j;
}
json tree_of(const PlaybackState& p) {
    return {{"paused", p.paused},
            {"rate", p.rate},
            {"anchorMediaTime", p.anchorMediaTime},
            {"anchorServerTime", p.anchorServerTime},
            {"waitingFor", p.waitingFor},
            {"version", p.version},
            {"content", p.content ? tree_of(*p.content) : json(nullptr)}};
}
json tree_of(const Participant& p) {
    return {{"clientId", p.clientId}, {"uid", p.uid}, {"name", p.name}, {"role", p.role}, {"buffering", p.buffering}};
}
std::string sequenced_tree_text(const char* type, const json& d, std::uint64_t seq) {
    // The library dumps object keys in ascending order; dropping the dump's opening brace puts
    // "seq" first in d, ahead of the sorted rest.
    return std::string(R"({"v":1,"t":")") + type + R"(","d":{"seq":)" + std::to_string(seq) + "," +
           tree_dump(d).substr(1) + "}";
}

TEST(FrameEncoder, WritesTheBytesOfTheJsonLibrary) {
    // The texts include quotes, backslashes, control characters, broken or overlong UTF-8 and the
    // empty string, all of which the encoder must escape or replace as the library does.
    const std::string odd_texts[] = {"plain",         "Título “aspas”", "tab\there \"q\" back\\slash", "\x01\x1f\x7f",
                                     "bad \xC3 byte", "cut \xE2\x82",   "over \xF5\x80 long \xC0\xAF", ""};
    // The numbers cover negative zero, exponents at both ends, many significant digits and
    // integral doubles, all of which must be formatted as the library does.
    const double odd_numbers[] = {0.0, -0.0, 1.0, 0.1, 12.5, 1e21, 1e-7, 123456789.123456, -3.75, 86400.0, 1e300};
    for (const std::string& text : odd_texts) {
        for (double number : odd_numbers) {
            PlaybackState p;
            p.paused = number > 1;
            p.rate = number;
            p.anchorMediaTime = number;
            p.anchorServerTime = number * 3;
            p.waitingFor = {text, "c2"};
            // Above 1, version takes the largest uint64, so counts must be written in full and not
            // through a double.
            p.version = number > 1 ? 18446744073709551615ull : 7;
            p.content = ContentRef{"hbo", "https://play.max.com/" + text, text,
                                   number > 1 ? std::optional<std::string>(text) : std::nullopt,
                                   number > 1 ? std::optional<double>(number) : std::nullopt};
            const StateCause cause{text, "intent.seek"};
            const Participant member{text, "u" + text, text, "host", number > 1};

            EXPECT_EQ(frame_text(encode(State{p, cause}), 12),
                      sequenced_tree_text(
                          "state", {{"playback", tree_of(p)}, {"cause", {{"by", text}, {"kind", "intent.seek"}}}}, 12))
                << text << " " << number;
            EXPECT_EQ(frame_text(encode(Welcome{p, Membership{{"content", text}, text}, {member, member}}), 1),
                      sequenced_tree_text("welcome",
                                          {{"playback", tree_of(p)},
                                           {"you", {{"permissions", {"content", text}}, {"role", text}}},
                                           {"participants", {tree_of(member), tree_of(member)}}},
                                          1))
                << text << " " << number;
            // The pong has no seq and is compared against a dumped d placed after a fixed prefix.
            EXPECT_EQ(encode_pong(number, number * 2, number / 3),
                      R"({"v":1,"t":"clock.pong","d":)" +
                          tree_dump({{"c0", number}, {"s1", number * 2}, {"s2", number / 3}}) + "}");
        }
        // These checks do not depend on the numbers, so they run once for each text.
        EXPECT_EQ(frame_text(encode(State{PlaybackState{}, std::nullopt}), 3),
                  sequenced_tree_text("state", {{"playback", tree_of(PlaybackState{})}}, 3));
        EXPECT_EQ(frame_text(encode(Presence{{}}), 4),
                  sequenced_tree_text("presence", {{"participants", json::array()}}, 4));
        EXPECT_EQ(frame_text(encode(Chat{text, text}), 5),
                  sequenced_tree_text("chat", {{"from", text}, {"text", text}}, 5));
        EXPECT_EQ(encode(Denied{text}).head, R"({"v":1,"t":"denied","d":)" + tree_dump({{"reason", text}}) + "}");
        EXPECT_EQ(encode(Error{text}).head, R"({"v":1,"t":"error","d":)" + tree_dump({{"message", text}}) + "}");
    }
}

// anchorServerTime is 1000 and now mostly 3500, i.e. 2500 later: rate 1 gives 10+2.5=12.5 and rate
// 2 gives 10+5=15. The duration clamps 101.5 to 100, a missing duration clamps 86408 to 86400, and
// 6000 earlier gives 1-6=-5, clamped to 0.
TEST(ExpectedMediaTime, FollowsTheAnchor) {
    struct Case {
        const char* what;
        bool paused;
        bool holding;
        double rate;
        std::optional<double> duration;
        double anchor;
        double now;
        double expected;
    };
    const Case cases[] = {
        {"paused stays at the anchor", true, false, 1, std::nullopt, 10, 3500, 10},
        {"holding stays at the anchor, even beyond the bounds", false, true, 1, 5.0, -3, 3500, -3},
        {"rate 1", false, false, 1, std::nullopt, 10, 3500, 12.5},
        {"rate 2", false, false, 2, std::nullopt, 10, 3500, 15},
        {"past the duration", false, false, 1, 100.0, 99, 3500, 100},
        {"no duration: one day at most", false, false, 1, std::nullopt, 86399, 10000, 86400},
        {"duration 0", false, false, 1, 0.0, 0, 5000, 0},
        {"before the anchor, below 0", false, false, 1, std::nullopt, 1, -5000, 0},
    };
    for (const auto& c : cases) {
        PlaybackState p;
        p.paused = c.paused;
        p.rate = c.rate;
        p.anchorMediaTime = c.anchor;
        p.anchorServerTime = 1000;
        // A non-empty waitingFor is what makes the room hold at the anchor.
        if (c.holding) p.waitingFor = {"x"};
        if (c.duration) p.content = ContentRef{"hbo", "i", "t", std::nullopt, c.duration};
        EXPECT_DOUBLE_EQ(expected_media_time(p, c.now), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace ruvo::room
