#pragma once
// The records and messages of the room protocol (version 1), as plain values.
// Encoding and decoding live in frame_codec; the room's behaviour in room_engine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ruvo::room {

inline constexpr int kProtocolVersion = 1;
// The largest frame, in bytes, that the protocol admits.
inline constexpr std::size_t kMaxFrameBytes = 16 * 1024;
// The longest texts a member's frames may carry, in bytes; a content title is cut instead, to
// the UTF-16 code units the page itself sends at most.
inline constexpr std::size_t kMaxClientIdBytes = 64;
inline constexpr std::size_t kMaxProviderBytes = 32;
inline constexpr std::size_t kMaxContentIdBytes = 2048;
inline constexpr std::size_t kMaxArtBytes = 1024;
inline constexpr std::size_t kMaxContentTitleUtf16Units = 200;
// Upper bound, in seconds, of an expected position when the content has no duration.
inline constexpr double kMaxMediaTime = 86400;

struct ContentRef {
    std::string provider;
    std::string id;
    std::string title;
    std::optional<std::string> art;
    std::optional<double> durationSec;
    bool operator==(const ContentRef&) const = default;
};

struct StateCause {
    std::string by;    // clientId of the member whose frame caused the change
    std::string kind;  // type of that frame, e.g. "intent.play"
    bool operator==(const StateCause&) const = default;
};

struct PlaybackState {
    std::optional<ContentRef> content;
    bool paused = true;
    double rate = 1;
    double anchorMediaTime = 0;   // seconds
    double anchorServerTime = 0;  // server steady clock, milliseconds
    std::vector<std::string> waitingFor;
    std::uint64_t version = 0;
    bool operator==(const PlaybackState&) const = default;
};

// Where a member should be at server instant `server_now_ms` under state `p`.
double expected_media_time(const PlaybackState& p, double server_now_ms);

struct Participant {
    std::string clientId;
    std::string uid;
    std::string name;
    std::string role;  // "host" or "member"
    bool buffering = false;
    bool operator==(const Participant&) const = default;
};

struct Membership {
    std::vector<std::string> permissions;
    std::string role;
    bool operator==(const Membership&) const = default;
};

// ---- client frames ----

struct Hello {
    double protocol = 0;
    std::string clientId;
    std::uint64_t lastSeq = 0;
};
struct ClockPing {
    double c0 = 0;
};
struct IntentPlay {
    double atMediaTime = 0;
    std::uint64_t baseVersion = 0;
};
struct IntentPause {
    double atMediaTime = 0;
    std::uint64_t baseVersion = 0;
};
struct IntentSeek {
    double toMediaTime = 0;
    std::uint64_t baseVersion = 0;
};
struct IntentContent {
    ContentRef content;
    std::uint64_t baseVersion = 0;
    std::optional<double> at;
    std::optional<bool> play;
};
struct ChatSend {
    std::string text;
    double mediaTime = 0;
};
struct ReportBuffer {
    bool stalled = false;
    double mediaTime = 0;
};

using ClientMessage =
    std::variant<Hello, ClockPing, IntentPlay, IntentPause, IntentSeek, IntentContent, ChatSend, ReportBuffer>;

// The frame type word ("intent.play", ...) of a client message.
const char* type_of(const ClientMessage& m);

// ---- server frames ----
// Sequenced frames carry the connection's `seq`, which the connection adds when it sends them.

struct Welcome {
    PlaybackState playback;
    Membership you;
    std::vector<Participant> participants;
};
struct State {
    PlaybackState playback;
    std::optional<StateCause> cause;
};
struct Presence {
    std::vector<Participant> participants;
};
struct Chat {
    std::string from;
    std::string text;
};
struct Denied {
    std::string reason;
};
struct Error {
    std::string message;
};

using ServerMessage = std::variant<Welcome, State, Presence, Chat, Denied, Error>;

}  // namespace ruvo::room
