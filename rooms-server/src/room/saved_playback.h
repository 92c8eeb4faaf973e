#pragma once
// The playback state as it is kept across restarts of the server. The server's steady clock
// starts anew with every process, so the anchor is kept on the wall clock and moved back onto
// the steady clock when the room is loaded again.

#include <optional>
#include <string>

#include "protocol.h"

namespace ruvo::room {

// The JSON text kept for `p`; `steady_now_ms` and `wall_now_ms` are the same instant on both clocks.
std::string save_playback_text(const PlaybackState& p, double steady_now_ms, double wall_now_ms);

// The state loaded from `text` with `version`: the position it has reached by now if it was
// playing, nobody waited for. Nothing when the text is not a saved state.
std::optional<PlaybackState> load_playback_text(const std::string& text, std::uint64_t version, double steady_now_ms,
                                                double wall_now_ms);

}  // namespace ruvo::room
