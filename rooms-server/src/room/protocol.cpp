/*
 * Gives each client message its frame type word and works out where playback should stand at a
 * server instant, from the state's anchor, rate and content bound.
 */
#include "protocol.h"

namespace ruvo::room {

const char* type_of(const ClientMessage& m) {
    static constexpr const char* kNames[] = {"hello",       "clock.ping",     "intent.play", "intent.pause",
                                             "intent.seek", "intent.content", "chat.send",   "report.buffer"};
    // The table follows the order of ClientMessage's alternatives, so the variant's index picks
    // the matching word.
    return kNames[m.index()];
}

double expected_media_time(const PlaybackState& p, double server_now_ms) {
    if (p.paused || !p.waitingFor.empty()) return p.anchorMediaTime;
    // Example: anchor 10 s set at 5000 ms, rate 1, now 7000 ms gives 10 + 2000 / 1000 × 1 = 12 s.
    double t = p.anchorMediaTime + (server_now_ms - p.anchorServerTime) / 1000 * p.rate;
    double bound = p.content && p.content->durationSec ? *p.content->durationSec : kMaxMediaTime;
    if (t > bound) t = bound;
    if (t < 0) t = 0;
    return t;
}

}  // namespace ruvo::room
