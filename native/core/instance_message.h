#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo {

// The message a second start sends to the running instance, and how it finds it.
struct InstanceMessage {
    std::string current_dir;        // empty when unreadable
    std::vector<std::string> args;  // program path first
    bool operator==(const InstanceMessage&) const = default;
};

inline constexpr std::uint32_t kInstanceMessageKind = 1543;     // texts separated by 0 bytes
inline constexpr std::uint32_t kOldInstanceMessageKind = 1542;  // ends at a 0 byte, "|" separates

// The running instance is looked for at most 40 times, 25 ms apart; the send waits at most
// 10 s for the running instance to handle the message. The second start then ends with 0.
inline constexpr int kInstanceLooks = 40;
inline constexpr std::chrono::milliseconds kInstanceLookInterval{25};
inline constexpr std::chrono::milliseconds kInstanceSendLimit{10000};
inline constexpr int kSecondStartExitCode = 0;

// The name of the running instance's endpoint: the application identifier + "-sim".
std::string instance_endpoint_name();

// The data bytes of the current layout (kind 1543): the directory, then 0 and each argument.
// Texts that are not valid UTF-8 are written with U+FFFD.
std::string encode_instance_data(const InstanceMessage& message);

// The data of either layout, decoded as UTF-8 with U+FFFD; none for any other kind.
std::optional<InstanceMessage> decode_instance_data(std::uint32_t kind, std::string_view data);

// A whole message on a byte stream: the kind and the data length as 32-bit little-endian
// numbers, then the data.
inline constexpr std::size_t kInstanceFrameHeader = 8;
// A command line is far smaller; a longer announced length is not read.
inline constexpr std::uint32_t kInstanceDataLimit = 1 << 20;

std::string encode_instance_frame(const InstanceMessage& message);

struct InstanceFrameHeader {
    std::uint32_t kind;
    std::uint32_t data_length;
};
// None when the bytes are fewer than kInstanceFrameHeader or announce more than the limit.
std::optional<InstanceFrameHeader> decode_instance_frame_header(std::string_view header_bytes);

}  // namespace ruvo
