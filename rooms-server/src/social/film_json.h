#pragma once
// The film records as the page reads and sends them. Readers throw BadRequest for a member of the
// wrong type or past its bounds; over-long texts are cut.

#include "routes.h"
#include "social/film_store.h"

namespace ruvo::rooms::social {

// {"key", "title", "art", "link"}: the key is required; art and link may be null or absent.
TitleRef read_title(const nlohmann::json& value);
nlohmann::json title_json(const TitleRef& title);
nlohmann::json titles_json(const std::vector<TitleRef>& titles);

// `with_owner` adds "by", as the feed shows whose entry it is.
nlohmann::json entry_json(const DiaryEntry& entry, bool with_owner);
nlohmann::json lists_json(const std::vector<FilmList>& lists);

}  // namespace ruvo::rooms::social
