// Any bytes a member may send: the decoder answers a message or an error, never crashes, and
// whatever it accepts can be handled and re-encoded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame_codec.h"
#include "room_engine.h"

using namespace ruvo::room;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto d = decode_client_frame(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!d) return 0;
    ClientIdOwners client_ids;
    RoomEngine room({"group", "host"}, PlaybackState{}, RoomTimings{}, client_ids);
    MemberIdentity who{"host", "Host"};
    room.handle(1, who, Hello{1, "c1", 0}, 0);
    Effects fx = room.handle(1, who, d.value(), 10);
    for (const auto& delivery : fx.deliveries) (void)frame_text(encode(delivery.message), 1);
    return 0;
}
