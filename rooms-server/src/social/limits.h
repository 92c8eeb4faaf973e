#pragma once
// Every bound of the social layer in one place: texts are cut or refused at these lengths,
// lists never grow past these counts.

#include <cstddef>

namespace ruvo::rooms::social {

// Texts, in characters (Unicode scalar values); longer names and bios are cut.
inline constexpr std::size_t kMaxNameChars = 40;
inline constexpr std::size_t kMaxBioChars = 160;
// Handles are refused outside these lengths ("bad-handle").
inline constexpr std::size_t kMinHandleChars = 3;
inline constexpr std::size_t kMaxHandleChars = 20;
// Identifiers in paths and bodies (uids), in bytes.
inline constexpr std::size_t kMaxUidBytes = 128;

// Lists.
inline constexpr int kMaxFriends = 1000;
// Requests one user has sent and that are not yet answered, and those one user has received.
inline constexpr int kMaxPendingSent = 100;
inline constexpr int kMaxPendingReceived = 200;

}  // namespace ruvo::rooms::social
