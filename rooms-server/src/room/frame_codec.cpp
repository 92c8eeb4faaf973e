/*
 * Decodes a member's text frame into a ClientMessage. The envelope is checked for size, JSON
 * object shape, protocol version, a string type and an object body; decode_body then reads the
 * members each type needs through helpers that return nothing instead of throwing on a missing or
 * mistyped member. Every failure becomes a Result holding one of the two error-frame texts, and
 * the unknown-type text comes only after a sound envelope. read_content also cleans the title and
 * drops artwork that is not an accepted address.
 */
#include "frame_codec.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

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
    // is_number also admits integers; isfinite keeps infinities and NaN from ever reaching a
    // caller.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// A text of at most `max_bytes`, or nothing.
std::optional<std::string> text(const json& d, const char* key, std::size_t max_bytes = kMaxFrameBytes) {
    auto it = d.find(key);
    // The limit counts UTF-8 bytes and is checked on the stored string before anything is copied.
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
    // Unsigned comes first: a value above the int64 range is stored as unsigned and would not fit
    // the signed branch.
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
        // 1.8e19 lies just under 2^64 (about 1.845e19), so the cast stays in range; a fraction is
        // truncated, e.g. 3.7 becomes 3.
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
        // lastSeq may be absent and then counts as 0, as for a first hello.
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
        // A present "at" that is not a finite number refuses the frame; an absent one leaves c.at
        // empty.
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
        // mediaTime is optional for chat, but one of the wrong type refuses the frame.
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
        // Unlike chat, a missing or mistyped mediaTime here is not refused and counts as 0.
        double media = number(d, "mediaTime").value_or(0);
        return ok(ReportBuffer{*state == "stalled", media});
    }
    return refuse(kUnknownFrameType);
}

}  // namespace

Result<ClientMessage> decode_client_frame(std::string_view text_view) {
    // The size is checked before parsing, so oversized text is never parsed at all.
    if (text_view.size() > kMaxFrameBytes) return refuse(kMalformedFrame);
    // With exceptions off, bad input yields a discarded value, which is not an object and fails
    // the next check.
    json j = json::parse(text_view, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return refuse(kMalformedFrame);
    auto v = j.find("v");
    // v is compared as a double, so 1.0 passes as well as 1.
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
    // Both optionals are reset first, so a reused `out` never keeps art or a duration from an
    // earlier read.
    out.art.reset();
    out.durationSec.reset();
    if (j.contains("art")) {
        out.art = text(j, "art", kMaxArtBytes);
        if (!out.art) return false;
        // Art of the right type that is not an accepted address is dropped while the rest of the
        // content is kept; only the wrong type refuses.
        if (!is_art_url(*out.art)) out.art.reset();
    }
    if (j.contains("durationSec")) {
        out.durationSec = number(j, "durationSec");
        if (!out.durationSec || *out.durationSec < 0) return false;
    }
    return true;
}

}  // namespace ruvo::room
