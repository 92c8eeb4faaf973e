#pragma once
// The film diary, watchlist, favourites and lists in SQLite, on a connection held inside one
// transaction (Storage::transact).

#include "social/social_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace ruvo::rooms::social {

// A title as the collections keep it; `art` and `link` are empty when absent.
struct TitleRef {
    std::string key;
    std::string title;
    std::string art;
    std::string link;
};

struct DiaryEntry {
    std::string id;
    TitleRef title;
    std::int64_t at_ms = 0;
    std::vector<Person> with;
    std::optional<int> half_stars;  // 1 to 10
    std::string review;
    bool spoiler = false;
    bool liked = false;
    Person by;  // whose entry it is
};

struct NewEntry {
    TitleRef title;
    std::string room;  // empty when not known
    std::vector<Person> with;
};

// Members left empty are not changed.
struct EntryChanges {
    std::optional<std::optional<int>> half_stars;
    std::optional<std::string> review;
    std::optional<bool> spoiler;
    std::optional<bool> liked;
};

struct FilmStats {
    std::int64_t sessions = 0, titles = 0, together = 0, reviews = 0;
    double avg_rating = 0;  // in stars, 0 without ratings
};

struct FilmList {
    std::string id;  // empty for a list not yet created
    std::string title;
    std::string note;
    std::vector<TitleRef> items;
};

// Logs a watched title. The same title logged again from the same room within kRelogWindowMs
// answers the entry already logged. None when the diary is full.
std::optional<DiaryEntry> log_entry(sqlite3* db, const std::string& uid, const NewEntry& entry, std::int64_t now_ms);
// None when the user has no such entry.
std::optional<DiaryEntry> edit_entry(sqlite3* db, const std::string& uid, const std::string& id,
                                     const EntryChanges& changes);
bool remove_entry(sqlite3* db, const std::string& uid, const std::string& id);

// The user's newest entries first, at most `limit`, and no more than fit in about `max_bytes`
// of text (always the newest one).
std::vector<DiaryEntry> diary_of(sqlite3* db, const std::string& uid, int limit, std::size_t max_bytes);
FilmStats stats_of(sqlite3* db, const std::string& uid);
// The newest entries of the user's friends, bounded as diary_of bounds them.
std::vector<DiaryEntry> feed_of(sqlite3* db, const std::string& uid, int limit, std::size_t max_bytes);

// Newest first.
std::vector<TitleRef> watchlist_of(sqlite3* db, const std::string& uid);
// False, changing nothing, when the watchlist is full (kMaxWatchlist titles or kMaxWatchlistBytes).
bool set_watchlist(sqlite3* db, const std::string& uid, const TitleRef& title, bool on, std::int64_t now_ms);

std::vector<TitleRef> favorites_of(sqlite3* db, const std::string& uid);
void set_favorites(sqlite3* db, const std::string& uid, const std::vector<TitleRef>& titles);

// Newest created first.
std::vector<FilmList> lists_of(sqlite3* db, const std::string& uid);
enum class SaveListOutcome { saved, not_found, too_many };
// Creates the list when its id is empty, else replaces the user's list of that id; too_many when
// that would pass kMaxLists lists or kMaxListsBytes of text in all.
SaveListOutcome save_list(sqlite3* db, const std::string& uid, const FilmList& list);
bool remove_list(sqlite3* db, const std::string& uid, const std::string& id);

// Removes the user's diary, collections and lists, and the user from the companions of others' entries.
void erase_film(sqlite3* db, const std::string& uid);

}  // namespace ruvo::rooms::social
