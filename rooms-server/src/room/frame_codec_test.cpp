#include "frame_codec.h"
#include "art_url.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ruvo::room {
namespace {

using nlohmann::json;

TEST(FrameDecoder, ReadsEveryClientFrameType) {
    auto hello = decode_client_frame(
        R"({"v":1,"t":"hello","id":"abc:1","d":{"protocol":1,"clientId":"a1b2c3d4e5f6","lastSeq":7,"caps":{"rate":true}}})");
    ASSERT_TRUE(hello);
    const auto& h = std::get<Hello>(hello.value());
    EXPECT_EQ(h.protocol, 1);
    EXPECT_EQ(h.clientId, "a1b2c3d4e5f6");
    EXPECT_EQ(h.lastSeq, 7u);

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

    auto content = decode_client_frame(
        R"({"v":1,"t":"intent.content","d":{"content":{"provider":"hbo","id":"https://play.max.com/video/watch/x","title":"Filme","art":"https://artist.api.cdn.max.com/b.jpg","durationSec":5400},"baseVersion":2,"at":30,"play":true}})");
    ASSERT_TRUE(content) << content.error();
    const auto& c = std::get<IntentContent>(content.value());
    EXPECT_EQ(c.content.title, "Filme");
    EXPECT_EQ(c.content.art, "https://artist.api.cdn.max.com/b.jpg");
    EXPECT_EQ(c.content.durationSec, 5400);
    EXPECT_EQ(c.at, 30);
    EXPECT_EQ(c.play, true);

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

TEST(FrameDecoder, RefusesMalformedFrames) {
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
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
    for (const auto& c : cases) {
        auto d = decode_client_frame(c.text);
        ASSERT_FALSE(d) << c.what;
        EXPECT_EQ(d.error(), c.error) << c.what;
    }
}

// A content title is cut to what the page itself sends, and loses the characters that would
// hide or reorder text around it.
TEST(FrameDecoder, CleansAndCutsContentTitles) {
    const auto title_of = [](const std::string& title) {
        const json frame = {{"v", 1},
                            {"t", "intent.content"},
                            {"d", {{"content", {{"provider", "hbo"}, {"id", "i"}, {"title", title}}}}}};
        auto d = decode_client_frame(frame.dump());
        return d ? std::get<IntentContent>(d.value()).content.title : "<refused>";
    };
    EXPECT_EQ(title_of(std::string(300, 't')), std::string(200, 't'));
    EXPECT_EQ(title_of(std::string("Fil\0me", 7)), "Filme");
    EXPECT_EQ(title_of("Filme\xE2\x80\xAE(evil)\xE2\x81\xA6x"), "Filme(evil)x");
}

// Artwork reaches every member and the public list: only addresses of the image host stay, as
// the page itself admits them; any other is dropped and the rest of the content kept.
TEST(FrameDecoder, KeepsOnlyArtworkOnTheImageHost) {
    const auto art_of = [](const json& art) {
        const json frame = {{"v", 1},
                            {"t", "intent.content"},
                            {"d", {{"content", {{"provider", "hbo"}, {"id", "i"}, {"title", "t"}, {"art", art}}}}}};
        auto d = decode_client_frame(frame.dump());
        if (!d) return std::string("<refused>");
        return std::get<IntentContent>(d.value()).content.art.value_or("<dropped>");
    };
    const std::string host(kArtHost);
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
    EncodedFrame f = encode(State{p, StateCause{"c1", "intent.play"}});
    ASSERT_TRUE(f.sequenced);

    for (std::uint64_t seq : {1ull, 42ull}) {
        std::string text = frame_text(f, seq);
        json j = json::parse(text);
        EXPECT_EQ(text.rfind(R"({"v":1,"t":"state",)", 0), 0u) << text;
        EXPECT_EQ(j["d"]["seq"], seq);
        EXPECT_EQ(j["d"]["cause"], json({{"by", "c1"}, {"kind", "intent.play"}}));
        const json& pb = j["d"]["playback"];
        EXPECT_EQ(pb["paused"], false);
        EXPECT_EQ(pb["rate"], 1);
        EXPECT_EQ(pb["anchorMediaTime"], 10.5);
        EXPECT_EQ(pb["anchorServerTime"], 1000);
        EXPECT_EQ(pb["waitingFor"], json({"c2"}));
        EXPECT_EQ(pb["version"], 9);
        EXPECT_EQ(pb["content"]["title"], "Título");
        EXPECT_EQ(pb["content"]["durationSec"], 100);
        EXPECT_FALSE(pb["content"].contains("art"));
    }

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
    EXPECT_EQ(frame_text(denied, 7), R"({"v":1,"t":"denied","d":{"reason":"permission"}})");
    EXPECT_EQ(json::parse(encode(Error{kMalformedFrame}).head)["d"]["message"], kMalformedFrame);

    json pong = json::parse(encode_pong(123.25, 5000.5, 5000.75));
    EXPECT_EQ(pong["v"], 1);
    EXPECT_EQ(pong["t"], "clock.pong");
    EXPECT_EQ(pong["d"], json({{"c0", 123.25}, {"s1", 5000.5}, {"s2", 5000.75}}));
}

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
        if (c.holding) p.waitingFor = {"x"};
        if (c.duration) p.content = ContentRef{"hbo", "i", "t", std::nullopt, c.duration};
        EXPECT_DOUBLE_EQ(expected_media_time(p, c.now), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace ruvo::room
