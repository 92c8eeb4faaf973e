#pragma once
// The film records as the page reads and sends them. Readers answer malformed for a member of the
// wrong type or past its bounds; over-long texts are cut.

#include "routes.h"
#include "social/film_store.h"

namespace ruvo::rooms::social {

// {"key", "title", "art", "link"}: the key is required; art and link may be null or absent.
Result<TitleRef> read_title(const nlohmann::json& value);

nlohmann::json entry_json(const DiaryEntry& entry);
// The entries as a JSON array of what entry_json gives, written straight into `out`: a film page
// or a feed is mostly entries, and building them as a tree first cost a third of its time.
// `with_owner` adds "by", as the feed shows whose entry it is.
void append_entries(std::string& out, const std::vector<DiaryEntry>& entries, bool with_owner);
// Titles as a JSON array of {"art", "key", "link", "title"} (art and link null when empty), and
// lists as {"id", "items", "note", "title"}, written straight into `out` as the entries are.
void append_titles(std::string& out, const std::vector<TitleRef>& titles);
void append_lists(std::string& out, const std::vector<FilmList>& lists);
// {"<name>": titles}.
std::string titles_member(std::string_view name, const std::vector<TitleRef>& titles);

}  // namespace ruvo::rooms::social
