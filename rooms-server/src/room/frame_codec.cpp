#include "frame_codec.h"

#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

#include "art_url.h"
#include "chat_text.h"

namespace ruvo::room {

using nlohmann::json;

namespace {

// A finite JSON number, or nothing.
std::optional<double> number(const json& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->is_number()) return std::nullopt;
    double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// A text of at most `max_bytes`, or nothing.
std::optional<std::string> text(const json& d, const char* key, std::size_t max_bytes = kMaxFrameBytes) {
    auto it = d.find(key);
    if (it == d.end() || !it->is_string() || it->get_ref<const std::string&>().size() > max_bytes) return std::nullopt;
    return it->get<std::string>();
}

// Versions and sequence numbers: a missing member counts as 0; anything but a
// non-negative number is malformed.
bool counter(const json& d, const char* key, std::uint64_t& out) {
    auto it = d.find(key);
    if (it == d.end()) {
        out = 0;
        return true;
    }
    if (it->is_number_unsigned()) {
        out = it->get<std::uint64_t>();
        return true;
    }
    if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        if (v < 0) return false;
        out = static_cast<std::uint64_t>(v);
        return true;
    }
    if (it->is_number_float()) {
        double v = it->get<double>();
        if (!std::isfinite(v) || v < 0 || v >= 1.8e19) return false;
        out = static_cast<std::uint64_t>(v);
        return true;
    }
    return false;
}

Result<ClientMessage> refuse(const char* why) {
    return Result<ClientMessage>::failure(why);
}
Result<ClientMessage> ok(ClientMessage m) {
    return m;
}

Result<ClientMessage> decode_body(const std::string& t, const json& d) {
    if (t == "hello") {
        Hello h;
        auto protocol = number(d, "protocol");
        auto client_id = text(d, "clientId", kMaxClientIdBytes);
        if (!protocol || !client_id || !counter(d, "lastSeq", h.lastSeq)) return refuse(kMalformedFrame);
        h.protocol = *protocol;
        h.clientId = std::move(*client_id);
        return ok(std::move(h));
    }
    if (t == "clock.ping") {
        auto c0 = number(d, "c0");
        if (!c0) return refuse(kMalformedFrame);
        return ok(ClockPing{*c0});
    }
    if (t == "intent.play" || t == "intent.pause") {
        auto at = number(d, "atMediaTime");
        std::uint64_t base = 0;
        if (!at || !counter(d, "baseVersion", base)) return refuse(kMalformedFrame);
        if (t == "intent.play") return ok(IntentPlay{*at, base});
        return ok(IntentPause{*at, base});
    }
    if (t == "intent.seek") {
        auto to = number(d, "toMediaTime");
        std::uint64_t base = 0;
        if (!to || !counter(d, "baseVersion", base)) return refuse(kMalformedFrame);
        return ok(IntentSeek{*to, base});
    }
    if (t == "intent.content") {
        IntentContent c;
        auto it = d.find("content");
        if (it == d.end() || !read_content(*it, c.content) || !counter(d, "baseVersion", c.baseVersion))
            return refuse(kMalformedFrame);
        if (d.contains("at")) {
            c.at = number(d, "at");
            if (!c.at) return refuse(kMalformedFrame);
        }
        if (auto p = d.find("play"); p != d.end()) {
            if (!p->is_boolean()) return refuse(kMalformedFrame);
            c.play = p->get<bool>();
        }
        return ok(std::move(c));
    }
    if (t == "chat.send") {
        auto s = text(d, "text");
        if (!s) return refuse(kMalformedFrame);
        double media = 0;
        if (d.contains("mediaTime")) {
            auto m = number(d, "mediaTime");
            if (!m) return refuse(kMalformedFrame);
            media = *m;
        }
        return ok(ChatSend{std::move(*s), media});
    }
    if (t == "report.buffer") {
        auto state = text(d, "state");
        if (!state || (*state != "stalled" && *state != "ready")) return refuse(kMalformedFrame);
        double media = number(d, "mediaTime").value_or(0);
        return ok(ReportBuffer{*state == "stalled", media});
    }
    return refuse(kUnknownFrameType);
}

std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

json participants_json(const std::vector<Participant>& ps) {
    json a = json::array();
    for (const auto& p : ps) a.push_back(to_json(p));
    return a;
}

struct Body {
    const char* type;
    json d;
    bool sequenced;
};

Body body_of(const Welcome& w) {
    json you = {{"permissions", w.you.permissions}, {"role", w.you.role}};
    return {"welcome",
            {{"playback", to_json(w.playback)},
             {"you", std::move(you)},
             {"participants", participants_json(w.participants)}},
            true};
}
Body body_of(const State& s) {
    json d = {{"playback", to_json(s.playback)}};
    if (s.cause) d["cause"] = {{"by", s.cause->by}, {"kind", s.cause->kind}};
    return {"state", std::move(d), true};
}
Body body_of(const Presence& p) {
    return {"presence", {{"participants", participants_json(p.participants)}}, true};
}
Body body_of(const Chat& c) {
    return {"chat", {{"from", c.from}, {"text", c.text}}, true};
}
Body body_of(const Denied& d) {
    return {"denied", {{"reason", d.reason}}, false};
}
Body body_of(const Error& e) {
    return {"error", {{"message", e.message}}, false};
}

}  // namespace

Result<ClientMessage> decode_client_frame(std::string_view text_view) {
    if (text_view.size() > kMaxFrameBytes) return refuse(kMalformedFrame);
    json j = json::parse(text_view, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return refuse(kMalformedFrame);
    auto v = j.find("v");
    if (v == j.end() || !v->is_number() || v->get<double>() != kProtocolVersion) return refuse(kMalformedFrame);
    auto t = j.find("t");
    auto d = j.find("d");
    if (t == j.end() || !t->is_string() || d == j.end() || !d->is_object()) return refuse(kMalformedFrame);
    return decode_body(t->get_ref<const std::string&>(), *d);
}

bool read_content(const json& j, ContentRef& out) {
    if (!j.is_object()) return false;
    auto provider = text(j, "provider", kMaxProviderBytes);
    auto id = text(j, "id", kMaxContentIdBytes);
    auto title = text(j, "title");
    if (!provider || !id || !title) return false;
    out.provider = std::move(*provider);
    out.id = std::move(*id);
    out.title = first_utf16_units(without_unsafe_chars(*title), kMaxContentTitleUtf16Units);
    out.art.reset();
    out.durationSec.reset();
    if (j.contains("art")) {
        out.art = text(j, "art", kMaxArtBytes);
        if (!out.art) return false;
        if (!is_art_url(*out.art)) out.art.reset();
    }
    if (j.contains("durationSec")) {
        out.durationSec = number(j, "durationSec");
        if (!out.durationSec || *out.durationSec < 0) return false;
    }
    return true;
}

json to_json(const ContentRef& c) {
    json j = {{"provider", c.provider}, {"id", c.id}, {"title", c.title}};
    if (c.art) j["art"] = *c.art;
    if (c.durationSec) j["durationSec"] = *c.durationSec;
    return j;
}

json to_json(const PlaybackState& p) {
    return {{"paused", p.paused},
            {"rate", p.rate},
            {"anchorMediaTime", p.anchorMediaTime},
            {"anchorServerTime", p.anchorServerTime},
            {"waitingFor", p.waitingFor},
            {"version", p.version},
            {"content", p.content ? to_json(*p.content) : json(nullptr)}};
}

json to_json(const Participant& p) {
    return {{"clientId", p.clientId}, {"uid", p.uid}, {"name", p.name}, {"role", p.role}, {"buffering", p.buffering}};
}

EncodedFrame encode(const ServerMessage& m) {
    Body b = std::visit([](const auto& x) { return body_of(x); }, m);
    std::string start = std::string(R"({"v":1,"t":")") + b.type + R"(","d":)";
    if (!b.sequenced) return {start + dump(b.d) + "}", {}, false};
    // The seq goes first inside "d"; the other members follow it.
    std::string rest = dump(b.d);  // "{...}"
    std::string tail = rest.size() > 2 ? "," + rest.substr(1) + "}" : "}}";
    return {start + R"({"seq":)", std::move(tail), true};
}

std::string encode_pong(double c0, double s1, double s2) {
    json d = {{"c0", c0}, {"s1", s1}, {"s2", s2}};
    return R"({"v":1,"t":"clock.pong","d":)" + dump(d) + "}";
}

std::string frame_text(const EncodedFrame& f, std::uint64_t seq) {
    if (!f.sequenced) return f.head;
    return f.head + std::to_string(seq) + f.tail;
}

}  // namespace ruvo::room
