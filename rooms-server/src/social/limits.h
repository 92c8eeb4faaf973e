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

// Room invitations. One user sends at most kMaxInvitesPerHour; a user is shown at most
// kMaxInvitesShown at once, the newest, each for kInviteLifetimeMs after it was sent.
inline constexpr int kMaxInvitesPerHour = 30;
inline constexpr int kMaxInvitesShown = 20;
inline constexpr long long kInviteLifetimeMs = 24LL * 60 * 60 * 1000;

// Titles as the diary, watchlist, lists and favourites keep them. Keys, artwork and links, in bytes.
inline constexpr std::size_t kMaxTitleChars = 200;
inline constexpr std::size_t kMaxKeyBytes = 2048;
inline constexpr std::size_t kMaxAddressBytes = 2048;

// The film diary.
// As long as the page lets one write.
inline constexpr std::size_t kMaxReviewChars = 2000;
inline constexpr int kMaxDiaryEntries = 20000;
inline constexpr std::size_t kMaxCompanions = 30;
// The same title logged again from the same room within this time is the entry already logged.
inline constexpr long long kRelogWindowMs = 6LL * 60 * 60 * 1000;
// The film page shows the newest entries; its figures count them all. The entries of the film
// page, and those of the feed, are also bounded by their text, so that long reviews do not make
// a page that costs many times an ordinary one to write and send.
inline constexpr int kFilmPageEntries = 200;
inline constexpr int kFeedItems = 60;
inline constexpr std::size_t kFilmPageEntryBytes = 256 * 1024;

// Collections. Every title of them is on one's film page: besides their counts, their text is
// bounded in bytes, so that titles of the longest addresses do not make that page many times an
// ordinary one. Ordinary titles (a few hundred bytes) reach the counts first.
inline constexpr int kMaxWatchlist = 500;
inline constexpr std::size_t kMaxWatchlistBytes = 256 * 1024;
inline constexpr std::size_t kMaxListsBytes = 512 * 1024;
inline constexpr std::size_t kMaxFavorites = 4;
inline constexpr int kMaxLists = 50;
inline constexpr std::size_t kMaxListItems = 200;
inline constexpr std::size_t kMaxListTitleChars = 80;
inline constexpr std::size_t kMaxListNoteChars = 500;

}  // namespace ruvo::rooms::social
