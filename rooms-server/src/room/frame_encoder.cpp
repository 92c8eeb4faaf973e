// The room's frames written as text directly, members in ascending order of their keys as the
// server writes all its JSON: a state goes to every member of a room, and building a tree for
// each cost more than the rest of its encoding.
#include "frame_codec.h"

#include "room/json_append.h"

namespace ruvo::room {

namespace {

// The key is written without escaping, so it is only ever given literal keys.
void append_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

// Every element goes through append_string, so quotes and control characters are escaped.
void append_strings(std::string& out, const std::vector<std::string>& list) {
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        append_string(out, list[i]);
    }
    out += ']';
}

void append_participant(std::string& out, const Participant& p) {
    // The keys are written in ascending order (buffering, clientId, name, role, uid), matching the
    // library's sorted dump that the tests compare against.
    out += R"({"buffering":)";
    append_bool(out, p.buffering);
    out += R"(,"clientId":)";
    append_string(out, p.clientId);
    out += R"(,"name":)";
    append_string(out, p.name);
    out += R"(,"role":)";
    append_string(out, p.role);
    out += R"(,"uid":)";
    append_string(out, p.uid);
    out += '}';
}

void append_participants(std::string& out, const std::vector<Participant>& list) {
    append_key(out, "participants");
    out += '[';
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        append_participant(out, list[i]);
    }
    out += ']';
}

// The members of `d` after the seq, each led by a comma, for a sequenced frame.
void append_members(std::string& out, const Welcome& w) {
    // Each member begins with a comma because the seq comes before it; participants, playback and
    // you are in ascending order.
    out += ',';
    append_participants(out, w.participants);
    out += ',';
    append_key(out, "playback");
    append_playback(out, w.playback);
    out += R"(,"you":{"permissions":)";
    append_strings(out, w.you.permissions);
    out += R"(,"role":)";
    append_string(out, w.you.role);
    out += '}';
}
void append_members(std::string& out, const State& s) {
    // cause sorts before playback and is left out entirely when absent, so no null is written.
    if (s.cause) {
        out += R"(,"cause":{"by":)";
        append_string(out, s.cause->by);
        out += R"(,"kind":)";
        append_string(out, s.cause->kind);
        out += '}';
    }
    out += ',';
    append_key(out, "playback");
    append_playback(out, s.playback);
}
void append_members(std::string& out, const Presence& p) {
    out += ',';
    append_participants(out, p.participants);
}
void append_members(std::string& out, const Chat& c) {
    out += R"(,"from":)";
    append_string(out, c.from);
    out += R"(,"text":)";
    append_string(out, c.text);
}

// The whole `d` of an unsequenced frame.
void append_body(std::string& out, const Denied& d) {
    out += R"({"reason":)";
    append_string(out, d.reason);
    out += '}';
}
void append_body(std::string& out, const Error& e) {
    out += R"({"message":)";
    append_string(out, e.message);
    out += '}';
}

std::string start_of(const char* type) {
    std::string head = R"({"v":1,"t":")";
    head += type;
    head += R"(","d":)";
    return head;
}

template <class Message>
EncodedFrame sequenced(const char* type, const Message& m) {
    // The head ends just after "seq": and the tail starts with a comma and ends with two braces
    // closing d and the frame; seq 42 gives head, then 42, then tail.
    EncodedFrame f{start_of(type) + R"({"seq":)", {}, true};
    append_members(f.tail, m);
    f.tail += "}}";
    return f;
}

template <class Message>
EncodedFrame unsequenced(const char* type, const Message& m) {
    // The head holds the whole frame: append_body closes d and the extra brace closes the frame,
    // while the tail stays empty.
    EncodedFrame f{start_of(type), {}, false};
    append_body(f.head, m);
    f.head += '}';
    return f;
}

}  // namespace

// art and durationSec sort before id, so each is written with a trailing comma and "id" always
// follows; with neither present, the object starts with "id".
void append_content(std::string& out, const ContentRef& c) {
    out += '{';
    if (c.art) {
        out += R"("art":)";
        append_string(out, *c.art);
        out += ',';
    }
    if (c.durationSec) {
        out += R"("durationSec":)";
        append_number(out, *c.durationSec);
        out += ',';
    }
    out += R"("id":)";
    append_string(out, c.id);
    out += R"(,"provider":)";
    append_string(out, c.provider);
    out += R"(,"title":)";
    append_string(out, c.title);
    out += '}';
}

// The keys are in ascending order, and content is written as null when there is none, as the tests
// expect.
void append_playback(std::string& out, const PlaybackState& p) {
    out += R"({"anchorMediaTime":)";
    append_number(out, p.anchorMediaTime);
    out += R"(,"anchorServerTime":)";
    append_number(out, p.anchorServerTime);
    out += R"(,"content":)";
    if (p.content) {
        append_content(out, *p.content);
    } else {
        out += "null";
    }
    out += R"(,"paused":)";
    append_bool(out, p.paused);
    out += R"(,"rate":)";
    append_number(out, p.rate);
    out += R"(,"version":)";
    // version goes through append_count, so the full uint64 range is written as an integer.
    append_count(out, p.version);
    out += R"(,"waitingFor":)";
    append_strings(out, p.waitingFor);
    out += '}';
}

EncodedFrame encode(const ServerMessage& m) {
    struct Encoder {
        EncodedFrame operator()(const Welcome& w) const { return sequenced("welcome", w); }
        EncodedFrame operator()(const State& s) const { return sequenced("state", s); }
        EncodedFrame operator()(const Presence& p) const { return sequenced("presence", p); }
        EncodedFrame operator()(const Chat& c) const { return sequenced("chat", c); }
        EncodedFrame operator()(const Denied& d) const { return unsequenced("denied", d); }
        EncodedFrame operator()(const Error& e) const { return unsequenced("error", e); }
    };
    // Each alternative gets its type name and either the sequenced or the unsequenced layout.
    return std::visit(Encoder{}, m);
}

// The pong is built as one string, never sequenced, and does not pass through EncodedFrame.
std::string encode_pong(double c0, double s1, double s2) {
    std::string text = R"({"v":1,"t":"clock.pong","d":{"c0":)";
    append_number(text, c0);
    text += R"(,"s1":)";
    append_number(text, s1);
    text += R"(,"s2":)";
    append_number(text, s2);
    text += "}}";
    return text;
}

std::string frame_text(const EncodedFrame& f, std::uint64_t seq) {
    // Unsequenced frames ignore `seq`; for the others the text is head, then the seq, then tail.
    if (!f.sequenced) return f.head;
    std::string text = f.head;
    append_count(text, seq);
    return text + f.tail;
}

}  // namespace ruvo::room
