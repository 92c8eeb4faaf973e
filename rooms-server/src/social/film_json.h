#pragma once
// The film records as the page reads and sends them. Readers answer malformed for a member of the
// wrong type or past its bounds; over-long texts are cut.

#include "routes.h"
#include "social/film_store.h"

namespace ruvo::rooms::social {

// {"key", "title", "art", "link"}: the key is required; art and link may be null or absent.
Result<TitleRef> read_title(const nlohmann::json& value);
nlohmann::json title_json(const TitleRef& title);
nlohmann::json titles_json(const std::vector<TitleRef>& titles);

nlohmann::json entry_json(const DiaryEntry& entry);
// The entries as a JSON array of what entry_json gives, written straight into `out`: a film page
// or a feed is mostly entries, and building them as a tree first cost a third of its time.
// `with_owner` adds "by", as the feed shows whose entry it is.
void append_entries(std::string& out, const std::vector<DiaryEntry>& entries, bool with_owner);
nlohmann::json lists_json(const std::vector<FilmList>& lists);

}  // namespace ruvo::rooms::social
