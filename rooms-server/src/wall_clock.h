#pragma once
// The calendar clock of the records (creation and use times) and of saved playback.

#include <chrono>
#include <cstdint>

namespace ruvo::rooms {

// Milliseconds since the Unix epoch.
inline std::int64_t wall_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace ruvo::rooms
