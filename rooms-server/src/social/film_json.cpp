#include "social/film_json.h"

#include "social/limits.h"
#include "text.h"

namespace ruvo::rooms::social {

using nlohmann::json;

namespace {

json address_json(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

std::string address(const json& body, const char* key) {
    const std::string text = text_member(body, key).value_or("");
    if (text.size() > kMaxAddressBytes) throw BadRequest();
    return text;
}

}  // namespace

TitleRef read_title(const json& value) {
    if (!value.is_object()) throw BadRequest();
    const auto key = text_member(value, "key");
    if (!key || key->empty() || key->size() > kMaxKeyBytes) throw BadRequest();
    return {*key, first_chars(trim(text_member(value, "title").value_or("")), kMaxTitleChars), address(value, "art"),
            address(value, "link")};
}

json title_json(const TitleRef& title) {
    return {{"key", title.key},
            {"title", title.title},
            {"art", address_json(title.art)},
            {"link", address_json(title.link)}};
}

json titles_json(const std::vector<TitleRef>& titles) {
    json out = json::array();
    for (const TitleRef& t : titles) out.push_back(title_json(t));
    return out;
}

json entry_json(const DiaryEntry& entry, bool with_owner) {
    json with = json::array();
    for (const Person& p : entry.with) with.push_back({{"uid", p.uid}, {"name", p.name}});
    json out = {{"id", entry.id},
                {"key", entry.title.key},
                {"title", entry.title.title},
                {"art", address_json(entry.title.art)},
                {"link", address_json(entry.title.link)},
                {"at", entry.at_ms},
                {"with", with},
                {"rating", entry.half_stars ? json(*entry.half_stars / 2.0) : json(nullptr)},
                {"review", entry.review},
                {"spoiler", entry.spoiler},
                {"liked", entry.liked}};
    if (with_owner) out["by"] = {{"uid", entry.by.uid}, {"name", entry.by.name}};
    return out;
}

json lists_json(const std::vector<FilmList>& lists) {
    json out = json::array();
    for (const FilmList& l : lists) {
        out.push_back({{"id", l.id}, {"title", l.title}, {"note", l.note}, {"items", titles_json(l.items)}});
    }
    return out;
}

}  // namespace ruvo::rooms::social
