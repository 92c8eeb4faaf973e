#pragma once
// What one member's WebSocket may do, apart from the session that enforces it, so that the
// hub's options do not bring in Beast.

#include <chrono>
#include <cstddef>

#include "room/protocol.h"

namespace ruvo::room {

struct ConnectionLimits {
    std::size_t max_frame_bytes = kMaxFrameBytes;
    double frames_per_second = 20;  // sustained rate of frames a member may send
    double frame_burst = 40;        // frames a member may send at once
    std::chrono::seconds idle_timeout{60};
    std::chrono::milliseconds hello_timeout = std::chrono::seconds(10);  // from the upgrade to a welcomed "hello"
    // A member that reads slower than this is let go: frames waiting, and their bytes.
    std::size_t max_queued_frames = 2048;
    std::size_t max_queued_bytes = 4 * 1024 * 1024;
    std::size_t sockets_per_user = 4;  // one user's sockets in one room
};

}  // namespace ruvo::room
