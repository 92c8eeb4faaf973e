#pragma once
// Text frames of the room protocol: decoding what members send, encoding what the room sends.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

#include "protocol.h"

namespace ruvo::room {

// Texts of the "error" frames; the page shows them unchanged.
inline constexpr const char* kMalformedFrame = "Mensagem inválida.";
inline constexpr const char* kUnknownFrameType = "Tipo de mensagem desconhecido.";

// Never throws: any frame that is not a well-formed client frame fails with the text of its
// "error" frame.
Result<ClientMessage> decode_client_frame(std::string_view text);

// A server frame as text. A sequenced frame is `head` + the connection's seq + `tail`, so that
// one encoding serves every member of a broadcast; an unsequenced one is `head` alone.
struct EncodedFrame {
    std::string head;
    std::string tail;
    bool sequenced = false;
};

EncodedFrame encode(const ServerMessage& m);
std::string encode_pong(double c0, double s1, double s2);
std::string frame_text(const EncodedFrame& f, std::uint64_t seq);

// The JSON text of a record, appended to `out`.
void append_playback(std::string& out, const PlaybackState& p);
void append_content(std::string& out, const ContentRef& c);
// Reads a ContentRef; false when a member has the wrong type or a required one is missing.
bool read_content(const nlohmann::json& j, ContentRef& out);

}  // namespace ruvo::room
