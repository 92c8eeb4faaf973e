// The running instance decodes whatever arrives on its endpoint: both layouts and the frame
// header never crash, and a decoded message survives writing and reading it again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/instance_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)ruvo::decode_instance_frame_header(bytes);
    for (std::uint32_t kind : {ruvo::kInstanceMessageKind, ruvo::kOldInstanceMessageKind, 7u}) {
        const auto message = ruvo::decode_instance_data(kind, bytes);
        if (!message) continue;
        const auto again = ruvo::decode_instance_data(ruvo::kInstanceMessageKind, ruvo::encode_instance_data(*message));
        if (!again || *again != *message) std::abort();
    }
    return 0;
}
