/*
 * Builds and reads what a second start sends to the running instance. encode_instance_data joins
 * the directory and the arguments with 0 bytes, and encode_instance_frame puts the kind and the
 * data length in front as two little-endian 32-bit numbers. On the receiving side,
 * decode_instance_frame_header checks those eight bytes, then decode_instance_data splits the data
 * according to its kind. Both directions pass every text through to_valid_utf8.
 */
#include "core/instance_message.h"

#include "core/app_context.h"
#include "core/utf8.h"

namespace ruvo {
namespace {

// Always yields at least one piece, one more than the separators found: "" gives {""}, and "a|"
// split on '|' gives {"a", ""}.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads the least significant byte first, the inverse of put_u32, so bytes 07 06 00 00 give 1543;
// the caller must pass at least four bytes.
std::uint32_t get_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

}  // namespace

std::string instance_endpoint_name() {
    return std::string(kAppIdentifier) + "-sim";
}

std::string encode_instance_data(const InstanceMessage& message) {
    std::string data = to_valid_utf8(message.current_dir);
    for (const std::string& arg : message.args) {
        data.push_back('\0');
        data += to_valid_utf8(arg);
    }
    return data;
}

std::optional<InstanceMessage> decode_instance_data(std::uint32_t kind, std::string_view data) {
    char separator;
    if (kind == kInstanceMessageKind) {
        separator = '\0';
    } else if (kind == kOldInstanceMessageKind) {
        separator = '|';
        // The old layout ends at the first 0 byte, so anything after it is dropped before the '|'
        // split.
        data = data.substr(0, data.find('\0'));
    } else {
        return std::nullopt;
    }
    std::vector<std::string> pieces = split(to_valid_utf8(data), separator);
    InstanceMessage message;
    // split never returns an empty vector, so the directory piece always exists even for empty
    // data.
    message.current_dir = std::move(pieces.front());
    message.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return message;
}

std::string encode_instance_frame(const InstanceMessage& message) {
    const std::string data = encode_instance_data(message);
    std::string frame;
    put_u32(frame, kInstanceMessageKind);
    put_u32(frame, static_cast<std::uint32_t>(data.size()));
    return frame + data;
}

std::optional<InstanceFrameHeader> decode_instance_frame_header(std::string_view header_bytes) {
    if (header_bytes.size() < kInstanceFrameHeader) return std::nullopt;
    const InstanceFrameHeader header{get_u32(header_bytes.substr(0, 4)), get_u32(header_bytes.substr(4, 4))};
    if (header.data_length > kInstanceDataLimit) return std::nullopt;
    return header;
}

}  // namespace ruvo
