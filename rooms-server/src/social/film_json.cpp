/*
 * Converts film records between the page's JSON and the stored types. read_title checks and bounds
 * one incoming title, cutting over-long text and rejecting wrong types or over-long keys and
 * addresses. entry_json builds one entry as a JSON tree. The append_ functions write JSON text
 * straight into a string, with keys in alphabetical order and empty addresses as null.
 */
#include "social/film_json.h"

#include "common/json_text.h"
#include "social/limits.h"
#include "social/title_addresses.h"
#include "text.h"

namespace ruvo::rooms::social {

using nlohmann::json;

namespace {

// An empty address stands for none, and goes out as null here just as append_address writes it.
json address_json(const std::string& text) {
    return text.empty() ? json(nullptr) : json(text);
}

// Missing or null yields an empty address. Another type, or text over kMaxAddressBytes, is
// malformed rather than cut.
Result<std::string> address(const json& body, const char* key) {
    const auto text = text_member(body, key);
    if (!text || text->value_or("").size() > kMaxAddressBytes) return malformed<std::string>();
    return text->value_or("");
}

}  // namespace

Result<TitleRef> read_title(const json& value) {
    if (!value.is_object()) return malformed<TitleRef>();
    const auto key = text_member(value, "key");
    if (!key) return malformed<TitleRef>();
    std::string key_text = key->value_or("");
    // The key must be non-empty and within kMaxKeyBytes, while the title is only cut to
    // kMaxTitleChars.
    if (key_text.empty() || key_text.size() > kMaxKeyBytes) return malformed<TitleRef>();
    const auto title = text_member(value, "title");
    auto art = address(value, "art");
    auto link = address(value, "link");
    if (!title || !art || !link) return malformed<TitleRef>();
    // Friends see these addresses: an address of another kind is dropped, as the page would drop it.
    return TitleRef{std::move(key_text), shown_text(title->value_or(""), kMaxTitleChars),
                    std::string(kept_art(art.value())), std::string(kept_link(link.value()))};
}

json entry_json(const DiaryEntry& entry) {
    json with = json::array();
    for (const Person& p : entry.with) with.push_back({{"uid", p.uid}, {"name", p.name}});
    // A nlohmann object keeps its keys sorted, so a dump of this matches the key order
    // append_entries writes by hand, minus "by".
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
    return out;
}

namespace {

// Shared by titles and entries so that an empty art or link is null everywhere.
void append_address(std::string& out, const std::string& text) {
    if (text.empty()) {
        out += "null";
    } else {
        append_json_text(out, text);
    }
}

// Keys go in alphabetical order, name before uid, to match a sorted nlohmann dump.
void append_person(std::string& out, const Person& person) {
    out += "{\"name\":";
    append_json_text(out, person.name);
    out += ",\"uid\":";
    append_json_text(out, person.uid);
    out += '}';
}

}  // namespace

void append_entries(std::string& out, const std::vector<DiaryEntry>& entries, bool with_owner) {
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const DiaryEntry& e = entries[i];
        // Only the first element goes without a leading comma. After "art", the keys follow
        // alphabetically: at, by, id, key, liked, link, rating, review, spoiler, title, with.
        out += i == 0 ? "{\"art\":" : ",{\"art\":";
        append_address(out, e.title.art);
        out += ",\"at\":";
        out += std::to_string(e.at_ms);
        if (with_owner) {
            out += ",\"by\":";
            append_person(out, e.by);
        }
        out += ",\"id\":";
        append_json_text(out, e.id);
        out += ",\"key\":";
        append_json_text(out, e.title.key);
        out += e.liked ? ",\"liked\":true,\"link\":" : ",\"liked\":false,\"link\":";
        append_address(out, e.title.link);
        out += ",\"rating\":";
        if (e.half_stars) {
            // Half stars as stars: 7 is 3.5.
            out += std::to_string(*e.half_stars / 2);
            out += *e.half_stars % 2 ? ".5" : ".0";
        } else {
            out += "null";
        }
        out += ",\"review\":";
        append_json_text(out, e.review);
        out += e.spoiler ? ",\"spoiler\":true,\"title\":" : ",\"spoiler\":false,\"title\":";
        append_json_text(out, e.title.title);
        out += ",\"with\":[";
        for (std::size_t w = 0; w < e.with.size(); ++w) {
            if (w > 0) out += ',';
            append_person(out, e.with[w]);
        }
        out += "]}";
    }
    out += ']';
}

// An empty vector writes "[]".
void append_titles(std::string& out, const std::vector<TitleRef>& titles) {
    out += '[';
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const TitleRef& t = titles[i];
        out += i == 0 ? "{\"art\":" : ",{\"art\":";
        append_address(out, t.art);
        out += ",\"key\":";
        append_json_text(out, t.key);
        out += ",\"link\":";
        append_address(out, t.link);
        out += ",\"title\":";
        append_json_text(out, t.title);
        out += '}';
    }
    out += ']';
}

// Each list nests its items through append_titles, so the items follow the same rules for null
// addresses and key order.
void append_lists(std::string& out, const std::vector<FilmList>& lists) {
    out += '[';
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const FilmList& l = lists[i];
        out += i == 0 ? "{\"id\":" : ",{\"id\":";
        append_json_text(out, l.id);
        out += ",\"items\":";
        append_titles(out, l.items);
        out += ",\"note\":";
        append_json_text(out, l.note);
        out += ",\"title\":";
        append_json_text(out, l.title);
        out += '}';
    }
    out += ']';
}

std::string titles_member(std::string_view name, const std::vector<TitleRef>& titles) {
    // The name is written without JSON escaping, so it must be a plain key such as "watchlist".
    std::string out = "{\"";
    out += name;
    out += "\":";
    append_titles(out, titles);
    out += '}';
    return out;
}

}  // namespace ruvo::rooms::social
