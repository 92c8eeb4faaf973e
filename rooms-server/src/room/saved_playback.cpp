/*
 * Turns a room's playback state into JSON text for storage and reads it back, moving the time
 * anchor between the steady clock of one process and the wall clock. Saving writes the media
 * position expected at the moment of saving, next to the wall time of that moment. Loading puts
 * that anchor on the current steady clock, back by the wall time that has passed since, and then
 * takes a fresh anchor at the present instant.
 */
#include "saved_playback.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "frame_codec.h"
#include "room/json_append.h"

namespace ruvo::room {

using nlohmann::json;

std::string save_playback_text(const PlaybackState& p, double steady_now_ms, double wall_now_ms) {
    std::string text = R"({"anchorMediaTime":)";
    // The position reached now is saved, not the old anchor, so no steady-clock reading has to
    // outlive the process.
    append_number(text, expected_media_time(p, steady_now_ms));
    text += R"(,"anchorWallTime":)";
    append_number(text, wall_now_ms);
    text += R"(,"content":)";
    if (p.content) {
        append_content(text, *p.content);
    } else {
        text += "null";
    }
    text += R"(,"paused":)";
    // A room held waiting for members is saved as paused, because the waiting list is not written
    // and always loads empty.
    append_bool(text, p.paused || !p.waitingFor.empty());
    text += R"(,"rate":)";
    append_number(text, p.rate);
    text += '}';
    return text;
}

std::optional<PlaybackState> load_playback_text(const std::string& text, std::uint64_t version, double steady_now_ms,
                                                double wall_now_ms) {
    // Parsed without exceptions: malformed text becomes a discarded value, which fails the object
    // check below.
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    // A key that is missing, not a number, NaN or infinite counts as absent, and that makes the
    // whole load fail.
    auto number = [&](const char* key) -> std::optional<double> {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return std::nullopt;
        double v = it->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    auto paused = j.find("paused");
    auto rate = number("rate");
    auto media = number("anchorMediaTime");
    auto wall = number("anchorWallTime");
    if (paused == j.end() || !paused->is_boolean() || !rate || !media || !wall) return std::nullopt;

    PlaybackState p;
    // Absent or null content leaves the room empty; content that is present but that read_content
    // refuses fails the whole load.
    if (auto c = j.find("content"); c != j.end() && !c->is_null()) {
        ContentRef ref;
        if (!read_content(*c, ref)) return std::nullopt;
        p.content = std::move(ref);
    }
    p.paused = paused->get<bool>();
    p.rate = *rate;
    p.version = version;
    // Place the saved anchor on the steady clock, then take a fresh anchor now.
    p.anchorMediaTime = *media;
    // Example from the tests: saved at media 102 and loaded 3000 ms later on the wall clock with
    // steady now 50, the anchor lands at -2950, so the expected position now is 105 while playing
    // at rate 1.
    p.anchorServerTime = steady_now_ms - (wall_now_ms - *wall);
    p.anchorMediaTime = expected_media_time(p, steady_now_ms);
    p.anchorServerTime = steady_now_ms;
    return p;
}

}  // namespace ruvo::room
