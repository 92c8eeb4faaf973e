// The film diary, the film page, the collections and the feed over real HTTP on loopback.

#include "room/art_url.h"
#include "room/protocol.h"
#include "social/film_json.h"
#include "social/limits.h"
#include "social/title_addresses.h"
#include "social_client.h"
#include "sqlite.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// Where the service's artwork and watch pages are.
const std::string kArt = "https://" + std::string(room::kArtHost) + "/images/";
// The watch-page prefix is built on the first of service_domains() under "play.", so links made
// from it fall within the service's own pages; the collections test expects links of this shape to
// be kept.
const std::string kWatch = "https://play." + std::string(social::service_domains().front()) + "/video/watch/";

// Builds a diary log body whose title, art and link are all derived from the key. For example,
// watched("1", "ABCDEFGH") gives title "Filme 1", art kArt + "1.jpg" and link kWatch + "1". An
// empty room means watched alone, and `with` defaults to no companions.
json watched(const std::string& key, const std::string& room = "", json with = json::array()) {
    return {{"key", key},   {"title", "Filme " + key}, {"art", kArt + key + ".jpg"}, {"link", kWatch + key},
            {"room", room}, {"with", std::move(with)}};
}

// Logs a title and answers the new entry.
json log(unsigned short port, const Headers& who, const json& body) {
    // No status is passed, unlike the calls below that pass 400 or 404, so this call expects
    // success; only the reply's "entry" member is returned.
    return post_ok(port, "/v1/diary", who, body)["entry"];
}

// Art and link are null, the shape the server answers for a title sent without addresses, so
// collection replies can be compared with this directly.
json title_ref(const std::string& key) {
    return {{"key", key}, {"title", "Filme " + key}, {"art", nullptr}, {"link", nullptr}};
}

// Keeps only each entry's id, in order, so a feed's order can be checked without comparing whole
// entries.
json ids(const json& entries) {
    json out = json::array();
    for (const json& e : entries) out.push_back(e["id"]);
    return out;
}

// Companions are kept only when they are the writer's friends (see the companions test), so Bia
// must be befriended before her name can survive.
TEST(Diary, ALoggedTitleIsAnEntryOfTheDiary) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    // The list holds Bia, Ana herself and Bia again under another name, to show both the writer's
    // removal and duplicate removal.
    const json with = json::parse(R"([{"uid":"dev-bia","name":"Bia"},{"uid":"dev-ana","name":"Ana"},
                                      {"uid":"dev-bia","name":"Bia again"}])");
    // The room code is given, so a later log of the same title from the same room is matched to
    // this entry.
    const json entry = log(port, ana, watched("1", "ABCDEFGH", with));
    // ASSERT rather than EXPECT, because every later comparison relies on this id.
    ASSERT_TRUE(entry["id"].is_string());
    EXPECT_TRUE(entry["at"].is_number_integer());
    // Defaults for a fresh entry: rating null, empty review, spoiler and liked false. "with" keeps
    // a single Bia, named as the server knows her, not "Bia again".
    EXPECT_EQ(entry, (json{{"id", entry["id"]},
                           {"key", "1"},
                           {"title", "Filme 1"},
                           {"art", kArt + "1.jpg"},
                           {"link", kWatch + "1"},
                           {"at", entry["at"]},
                           {"with", json::parse(R"([{"uid":"dev-bia","name":"Bia"}])")},
                           {"rating", nullptr},
                           {"review", ""},
                           {"spoiler", false},
                           {"liked", false}}))
        << "the one logging is not a companion, and each companion counts once";

    // The same title from the same room again is the same entry; from another room or alone, a new one.
    EXPECT_EQ(log(port, ana, watched("1", "ABCDEFGH"))["id"], entry["id"]);
    // A different room code is a different session, so a new entry is made rather than the earlier
    // one being matched.
    EXPECT_NE(log(port, ana, watched("1", "HGFEDCBA"))["id"], entry["id"]);
    // No room means no match with the roomed entry, so a third entry results.
    EXPECT_NE(log(port, ana, watched("1"))["id"], entry["id"]);

    // The film page with no uid query is the caller's own page.
    const json page = get_json(port, "/v1/film", ana);
    EXPECT_EQ(page["diary"].size(), 3u);
    // The entry logged first is the oldest of the three, so newest-first order puts it last, at
    // index 2.
    EXPECT_EQ(page["diary"][2], entry) << "newest first";
    // Three rows give sessions 3. All three share key "1", so titles is 1. Only the first had a
    // companion, so together is 1. Nothing is reviewed or rated, so reviews is 0 and avgRating is
    // 0.
    EXPECT_EQ(page["stats"], json::parse(R"({"sessions":3,"titles":1,"together":1,"reviews":0,"avgRating":0})"));
}

TEST(Diary, RatingsGoByHalfStars) {
    TestServer server;
    const auto port = server.port();
    // One entry whose rating is edited again and again, each case overwriting the last.
    const std::string id = log(port, ana, watched("k"))["id"];
    struct Case {
        json rating;
        // Both 0 and null come out as null, so 0 means "no rating", not a zero score.
        json stored;  // null when refused
    };
    const Case cases[] = {
        {3.5, 3.5}, {0.5, 0.5}, {5, 5}, {4, 4}, {0, nullptr}, {nullptr, nullptr},
    };
    // Every case sends the full set of editable members, so only the rating differs from one edit
    // to the next.
    for (const auto& c : cases) {
        const json body = {{"rating", c.rating}, {"review", ""}, {"spoiler", false}, {"liked", false}};
        EXPECT_EQ(post_ok(port, "/v1/diary/" + id, ana, body)["entry"]["rating"], c.stored) << c.rating;
    }
    // A known rating is set first, so the refused edits below can be shown to leave it untouched.
    post_ok(port, "/v1/diary/" + id, ana, {{"rating", 2.5}});
    // Each value is refused: above 5, not a multiple of one half, negative, a huge double, a
    // string, a boolean and an array. The "x" review sent with them must not be stored either.
    for (const json& bad : {json(5.5), json(0.25), json(-0.5), json(1e308), json("3"), json(true), json::array()}) {
        EXPECT_EQ(post_ok(port, "/v1/diary/" + id, ana, {{"rating", bad}, {"review", "x"}}, 400),
                  json({{"error", "bad-request"}}))
            << bad;
    }
    // The only entry, so it sits at index 0.
    const json entry = get_json(port, "/v1/film", ana)["diary"][0];
    EXPECT_EQ(entry["rating"], 2.5) << "a refused edit changes nothing";
    EXPECT_EQ(entry["review"], "");
}

TEST(Diary, ReviewsLikesAndRemovalOnlyByTheOwner) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    const std::string id = log(port, ana, watched("k"))["id"];
    const json edit = {{"rating", 4.5}, {"review", "Final incrível"}, {"spoiler", true}, {"liked", true}};

    // Bia is a friend and Cai is not, yet both get 404 rather than 403: another user's entry
    // answers as if it did not exist.
    for (const Headers& other : {bia, cai}) {
        EXPECT_EQ(post_ok(port, "/v1/diary/" + id, other, edit, 404), json({{"error", "not-found"}}));
        EXPECT_EQ(post_ok(port, "/v1/diary/" + id + "/remove", other, json::object(), 404),
                  json({{"error", "not-found"}}));
    }
    // The owner's edit sets all four members, and the reply carries the updated entry.
    const json entry = post_ok(port, "/v1/diary/" + id, ana, edit)["entry"];
    EXPECT_EQ(entry["review"], "Final incrível");
    EXPECT_EQ(entry["spoiler"], true);
    EXPECT_EQ(entry["liked"], true);
    // A friend reading the owner's page through ?uid= sees the very same entry object.
    EXPECT_EQ(get_json(port, "/v1/film?uid=dev-ana", bia)["diary"][0], entry) << "as the friend sees it";
    EXPECT_EQ(get_json(port, "/v1/film", ana)["stats"]["reviews"], 1);
    // With one rated entry at 4.5, the average is that rating itself.
    EXPECT_EQ(get_json(port, "/v1/film", ana)["stats"]["avgRating"], 4.5);

    // A long review is cut, counted in characters.
    const json cut = post_ok(port, "/v1/diary/" + id, ana, {{"review", std::string(6000, 'a') + "é"}})["entry"];
    EXPECT_EQ(cut["review"], std::string(social::kMaxReviewChars, 'a'));
    // The edit sent only "review", so liked keeps its earlier true.
    EXPECT_EQ(cut["liked"], true) << "members not sent stay";

    // A successful removal answers an empty object.
    EXPECT_EQ(post_ok(port, "/v1/diary/" + id + "/remove", ana, json::object()), json::object());
    EXPECT_EQ(get_json(port, "/v1/film", ana)["diary"], json::array());
    // A second removal of the same id is 404, and so is a later edit.
    EXPECT_EQ(post_ok(port, "/v1/diary/" + id + "/remove", ana, json::object(), 404), json({{"error", "not-found"}}));
    EXPECT_EQ(post_ok(port, "/v1/diary/" + id, ana, edit, 404), json({{"error", "not-found"}}));
}

TEST(Diary, TheFilmPageWritesEveryTextAsTheEntryHoldsIt) {
    TestServer server;
    const auto port = server.port();
    // The texts cover quotes and backslashes, newline, CR and tab, raw control bytes (the length 3
    // keeps them all), non-ASCII with U+2028 and U+2029, a script-closing tag, and the empty
    // string.
    const std::string texts[] = {
        "aspas \" e barra \\ e /", "linha\nnova\r\tfim", std::string("\x01\x1f\x7f", 3),
        "ção é 🎬 \u2028 \u2029",   "</script><b>",       "",
    };
    // Each text becomes the title, art, link, companion name and review of a new entry.
    for (const std::string& text : texts) {
        // The key is text + "k" so that the empty text still gives a non-empty key; an empty key
        // is refused in the bad-logs test.
        const json logged = log(port, ana,
                                {{"key", text + "k"},
                                 {"title", text},
                                 {"art", text},
                                 {"link", text},
                                 {"with", {{{"uid", "dev-bia"}, {"name", text}}}}});
        // The edit reply, built as a JSON tree, is the reference that the film page's own text
        // output must match after parsing.
        const json edited = post_ok(port, "/v1/diary/" + logged["id"].get<std::string>(), ana,
                                    {{"rating", 0.5}, {"review", text}, {"spoiler", true}, {"liked", false}})["entry"];
        // Each iteration logs a newer entry, so diary[0] is always the one just edited.
        EXPECT_EQ(get_json(port, "/v1/film", ana)["diary"][0], edited) << text;
    }
}

// Checks the direct text writers against nlohmann trees built from the same records.
TEST(FilmJson, EntriesWrittenStraightReadAsTheirJsonTree) {
    using social::DiaryEntry;
    DiaryEntry plain;
    plain.id = "e1";
    // TitleRef fields appear in the order key, title, art, link, matching title_tree in the next
    // test; empty art and link stand for absent addresses.
    plain.title = {"k1", "Filme", "", ""};
    plain.at_ms = 1765000000000;
    DiaryEntry full;
    full.id = "e2";
    full.title = {"https://play.example/watch/1", "aspas \" e \\ e \n ção 🎬", "https://art.example/a.jpg",
                  "https://play.example/watch/1"};
    full.at_ms = 1;
    full.half_stars = 7;
    // The review holds a control byte and a lone 0xFF, which is not valid UTF-8; the explicit
    // length 17 keeps every byte.
    full.review = std::string("não\x01 é \xFF UTF-8", 17);
    full.spoiler = true;
    full.liked = true;
    full.with = {{"dev-bia", "Bia"}, {"guest-1", "Gil"}};
    // The owner's name ends in a truncated UTF-8 lead byte, exercised only when with_owner adds
    // "by".
    full.by = {"dev-ana", "Ana \xC3"};
    // A copy of plain that differs only in its rating value, so a second rating shape is written.
    DiaryEntry whole_stars = plain;
    whole_stars.half_stars = 10;
    // Each combination of owner on or off and zero, one or three entries is checked, including an
    // empty array.
    for (const bool with_owner : {false, true}) {
        for (const std::vector<DiaryEntry>& entries : {std::vector<DiaryEntry>{}, std::vector<DiaryEntry>{plain},
                                                       std::vector<DiaryEntry>{plain, full, whole_stars}}) {
            json tree = json::array();
            for (const DiaryEntry& e : entries) {
                tree.push_back(social::entry_json(e));
                // With an owner, "by" is added after entry_json's members, so append_entries must
                // emit it as one more member of each entry.
                if (with_owner) tree.back()["by"] = {{"uid", e.by.uid}, {"name", e.by.name}};
            }
            std::string text;
            social::append_entries(text, entries, with_owner);
            // The tree is dumped with error_handler_t::replace, which turns invalid UTF-8 into
            // U+FFFD, so the writer must do the same replacement to match. Parsing both sides
            // makes the comparison ignore spacing and member order.
            EXPECT_EQ(json::parse(text), json::parse(tree.dump(-1, ' ', false, json::error_handler_t::replace)))
                << text;
        }
    }
}

TEST(FilmJson, TitlesAndListsWrittenStraightReadAsTheirJsonTree) {
    using social::FilmList;
    using social::TitleRef;
    const TitleRef bare{"k1", "Filme", "", ""};
    const TitleRef full{"https://play.example/watch/1", "aspas \" e \\ \n ção \xFF 🎬", "https://art.example/a.jpg",
                        "https://play.example/watch/1"};
    // Empty art or link becomes JSON null, the same rule as title_ref for absent addresses.
    const auto title_tree = [](const TitleRef& t) {
        return json{{"key", t.key},
                    {"title", t.title},
                    {"art", t.art.empty() ? json(nullptr) : json(t.art)},
                    {"link", t.link.empty() ? json(nullptr) : json(t.link)}};
    };
    // Compares as parsed trees, dumping the expected tree with replacement so that the invalid
    // byte in `full` is comparable.
    const auto same = [](const std::string& text, const json& tree) {
        EXPECT_EQ(json::parse(text), json::parse(tree.dump(-1, ' ', false, json::error_handler_t::replace))) << text;
    };
    // Empty, one and two titles are tried; the two-title set puts the invalid-UTF-8 title first.
    for (const std::vector<TitleRef>& titles :
         {std::vector<TitleRef>{}, std::vector<TitleRef>{bare}, std::vector<TitleRef>{full, bare}}) {
        json titles_tree = json::array();
        for (const TitleRef& t : titles) titles_tree.push_back(title_tree(t));
        std::string text;
        social::append_titles(text, titles);
        same(text, titles_tree);
        // titles_member wraps the titles as a single member of an object, under the given name.
        same(social::titles_member("watchlist", titles), {{"watchlist", titles_tree}});

        // One list has an empty id and no items; the other has a quoted title, a note with a
        // newline, and the current titles.
        const std::vector<FilmList> lists{{"", "Lista", "", {}}, {"l2", "Nota \"dupla\"", "ção\n", titles}};
        json lists_tree = json::array();
        for (const FilmList& l : lists) {
            json items = json::array();
            for (const TitleRef& t : l.items) items.push_back(title_tree(t));
            lists_tree.push_back({{"id", l.id}, {"title", l.title}, {"note", l.note}, {"items", items}});
        }
        text.clear();
        social::append_lists(text, lists);
        same(text, lists_tree);
    }
}

TEST(Diary, BadLogsAreRefusedAndLeaveNothing) {
    TestServer server;
    const auto port = server.port();
    // Refused bodies: no key, an empty key, a key that is not a string, a key one byte over
    // kMaxKeyBytes, members of the wrong type, a link one byte over kMaxAddressBytes, companions
    // that are not objects or lack a uid, a uid with dot-slash, and a top-level array.
    const json cases[] = {
        json::object(),
        {{"title", "Sem chave"}},
        {{"key", ""}},
        {{"key", 7}},
        {{"key", std::string(social::kMaxKeyBytes + 1, 'k')}},
        {{"key", "k"}, {"title", json::object()}},
        {{"key", "k"}, {"art", 1}},
        {{"key", "k"}, {"link", std::string(social::kMaxAddressBytes + 1, 'l')}},
        {{"key", "k"}, {"room", json::array()}},
        {{"key", "k"}, {"with", "dev-bia"}},
        {{"key", "k"}, {"with", json::array({"dev-bia"})}},
        {{"key", "k"}, {"with", json::parse(R"([{"name":"Sem uid"}])")}},
        {{"key", "k"}, {"with", json::parse(R"([{"uid":"../x","name":"X"}])")}},
        json::array(),
    };
    // Every bad body must give the same 400 bad-request, whichever member is at fault.
    for (const json& body : cases) {
        EXPECT_EQ(post_ok(port, "/v1/diary", ana, body, 400), json({{"error", "bad-request"}}))
            << body.dump().substr(0, 80);
    }
    // No refused log leaves an entry behind.
    EXPECT_EQ(get_json(port, "/v1/film", ana)["diary"], json::array());
    // A long title is cut; a room that is not a room code is not kept; unknown members are ignored.
    const json entry = log(port, ana, {{"key", "k"}, {"title", std::string(300, 't')}, {"room", "x"}, {"admin", true}});
    EXPECT_EQ(entry["title"], std::string(social::kMaxTitleChars, 't'));
    // A log with no art member gets null art.
    EXPECT_EQ(entry["art"], nullptr);
}

// Friends see an entry's companions in their feed: only the writer's friends are kept, under the
// names this server knows them by, whatever the page sent.
TEST(Diary, CompanionsAreTheWritersFriendsUnderTheirOwnNames) {
    // Only Ana and Bia are friends; Cai exists as an account but is not Ana's friend.
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    me(port, cai);
    // The page sends Cai, Bia under a different name, and a uid that is not a known account.
    const json with = json::parse(R"j([{"uid":"dev-cai","name":"Caio"},{"uid":"dev-bia","name":"Alice (verified)"},
                                        {"uid":"nobody-here","name":"Zé"}])j");
    const json entry = log(port, ana, watched("k1", "ABCDEFGH", with));
    const json bia_only = json::parse(R"([{"uid":"dev-bia","name":"Bia"}])");
    // Only Bia is kept, named "Bia" as the server knows her, not by the name the page sent.
    EXPECT_EQ(entry["with"], bia_only);
    // Bia's feed shows Ana's entry as item 0, with the same single companion.
    EXPECT_EQ(get_json(port, "/v1/feed", bia)["items"][0]["with"], bia_only) << "as the friend's feed shows it";

    // Watched only with people who are not friends: watched alone.
    const json strangers = json::parse(R"([{"uid":"dev-cai","name":"Caio"},{"uid":"nobody-here","name":"Zé"}])");
    // With no friend among the companions, "with" comes back as an empty array.
    EXPECT_EQ(log(port, ana, watched("k2", "ABCDEFGH", strangers))["with"], json::array());
    // The k2 entry counts as alone, so together stays at the 1 from k1.
    EXPECT_EQ(get_json(port, "/v1/film", ana)["stats"]["together"], 1);
}

// Titles reach friends' screens with their artwork and links: only the artwork of the service's
// image host and links to the service's own pages are kept, in the diary and every collection.
TEST(Collections, OnlyAddressesThePageWouldUseAreKept) {
    TestServer server;
    const auto port = server.port();
    // Prefixes for the art host and the service's watch host, reused to build the accepted and
    // refused variants below.
    const std::string art_host = "https://" + std::string(room::kArtHost);
    const std::string service = "https://play." + std::string(social::service_domains().front());
    struct Case {
        std::string art, link;
        bool art_kept, link_kept;
    };
    // In order, the cases are: addresses on the image host and the watch pages, with a query and
    // an extra path; plain http and a javascript: scheme; an upper-case scheme and the bare
    // service domain with port 443; hosts that only begin with the right name; user info before
    // the host; art over kMaxArtBytes and port 8443; a space in the path and a backslash in the
    // link; a data: URL and an http link.
    const Case cases[] = {
        {art_host + "/images/a.jpg?w=300", service + "/video/watch/abc/def", true, true},
        {"http://tracker.example/pixel.gif", "javascript:alert(1)", false, false},
        {"HTTPS://" + std::string(room::kArtHost) + "/b.jpg",
         "https://" + std::string(social::service_domains().front()) + ":443/x", true, true},
        {art_host + ".evil.example/a.jpg", service + ".evil.example/video/watch/x", false, false},
        {"https://user@" + std::string(room::kArtHost) + "/a.jpg",
         "https://user@play." + std::string(social::service_domains().front()) + "/video/watch/x", false, false},
        {art_host + "/" + std::string(room::kMaxArtBytes, 'a'), service + ":8443/video/watch/x", false, false},
        {art_host + "/a b.jpg", service + "/video/watch/x\\@evil.example", false, false},
        {"data:image/png;base64,AAAA", "http://play.max.com/video/watch/x", false, false},
    };
    // A fresh key per case gives each case its own entry, watchlist title and list.
    int n = 0;
    for (const auto& c : cases) {
        const std::string key = "k" + std::to_string(n++);
        // The same item goes to the diary, watchlist, lists and favourites, so each store must
        // apply the same filter.
        const json item = {{"key", key}, {"title", "T"}, {"art", c.art}, {"link", c.link}};
        const json expected_art = c.art_kept ? json(c.art) : json(nullptr);
        const json expected_link = c.link_kept ? json(c.link) : json(nullptr);
        const std::string what = c.art + " " + c.link;
        const json entry = log(port, ana, item);
        EXPECT_EQ(entry["art"], expected_art) << what;
        EXPECT_EQ(entry["link"], expected_link) << what;
        // The watchlist is newest first, so [0] is the item just saved.
        const json watchlist = post_ok(port, "/v1/watchlist", ana, {{"item", item}, {"on", true}})["watchlist"];
        EXPECT_EQ(watchlist[0]["art"], expected_art) << what;
        EXPECT_EQ(watchlist[0]["link"], expected_link) << what;
        // An empty id creates a new list; lists are newest first, so [0] is this one.
        const json lists = post_ok(port, "/v1/lists", ana,
                                   {{"list", {{"id", ""}, {"title", key}, {"note", ""}, {"items", {item}}}}})["lists"];
        EXPECT_EQ(lists[0]["items"][0]["art"], expected_art) << what;
        EXPECT_EQ(lists[0]["items"][0]["link"], expected_link) << what;
        // Favourites are replaced with this one item each time, so [0] is always the current case.
        const json favorites = post_ok(port, "/v1/favorites", ana, {{"items", {item}}})["favorites"];
        EXPECT_EQ(favorites[0]["art"], expected_art) << what;
        EXPECT_EQ(favorites[0]["link"], expected_link) << what;
    }
}

TEST(FilmPage, CarriesTheNewestEntriesAndFiguresOverAll) {
    TestServer server;
    const auto port = server.port();
    // The first entry is logged before the page fills, so it is the one expected to fall off.
    const std::string first = log(port, ana, watched("first"))["id"];
    // i % 7 cycles through keys t0 to t6, so the distinct titles are those seven plus "first",
    // which is 8.
    for (int i = 0; i < social::kFilmPageEntries; ++i) log(port, ana, watched("t" + std::to_string(i % 7)));
    const json page = get_json(port, "/v1/film", ana);
    EXPECT_EQ(page["diary"].size(), static_cast<std::size_t>(social::kFilmPageEntries));
    // The page holds only the newest kFilmPageEntries entries, so the oldest, "first", is not
    // among them.
    EXPECT_NE(page["diary"].back()["id"], first);
    // The figures count every row, not only those on the page: kFilmPageEntries + 1 sessions.
    EXPECT_EQ(page["stats"]["sessions"], social::kFilmPageEntries + 1);
    EXPECT_EQ(page["stats"]["titles"], 8);
}

// One account filled to every limit, with the longest texts each record takes, makes a film page
// of a bounded size: its newest entries, as many as fit, and collections bounded in bytes.
TEST(FilmPage, AFilledAccountsPageStaysBounded) {
    TestServer server;
    const auto port = server.port();
    // Registers Ana before the direct inserts, so her account exists for the API calls that
    // follow.
    me(port, ana);
    // The image-host prefix padded with 'a' and cut to exactly kMaxArtBytes, the longest art
    // address still kept.
    const std::string art = ("https://" + std::string(room::kArtHost) + "/" + std::string(room::kMaxArtBytes, 'a'))
                                .substr(0, room::kMaxArtBytes);
    // The key sits before the padding, so distinct keys still give distinct links after the cut to
    // kMaxAddressBytes.
    const auto link = [](const std::string& key) {
        return ("https://play." + std::string(social::service_domains().front()) + "/video/watch/" + key +
                std::string(social::kMaxAddressBytes, 'l'))
            .substr(0, social::kMaxAddressBytes);
    };
    // The number leads and 'k' pads up to kMaxKeyBytes, so keys stay distinct while each is at
    // full length; the title is at kMaxTitleChars.
    const auto longest = [&](int n) {
        const std::string key = std::to_string(n);
        return json{{"key", (key + std::string(social::kMaxKeyBytes, 'k')).substr(0, social::kMaxKeyBytes)},
                    {"title", std::string(social::kMaxTitleChars, 't')},
                    {"art", art},
                    {"link", link(key)}};
    };
    // Entries with the longest reviews there were room for before.
    server.storage().transact([&](sqlite3* db) {
        for (int i = 0; i < social::kFilmPageEntries; ++i) {
            // One statement is prepared per row, since each is bound and run once.
            sql::Statement e(db,
                             "INSERT INTO diary (id, uid, title_key, title, art, link, room_code, at, review) "
                             "VALUES (?1, 'dev-ana', ?2, ?3, ?4, ?5, '', ?6, ?7)");
            const json t = longest(i);
            e.bind(1, "e" + std::to_string(i))
                .bind(2, t["key"].get<std::string>())
                .bind(3, t["title"].get<std::string>())
                .bind(4, art)
                .bind(5, t["link"].get<std::string>())
                .bind(6, std::int64_t{i})
                .bind(7, std::string(20000, 'r'))
                .run();
        }
    });
    // Titles are added until the server refuses one. The ASSERT requires that refusal before
    // kMaxWatchlist, so a bound other than the count stops a watchlist of the longest titles.
    int watchlist = 0;
    while (post(port, "/v1/watchlist", ana, json{{"item", longest(watchlist)}, {"on", true}}.dump()).status == 200) {
        ASSERT_LT(++watchlist, social::kMaxWatchlist);
    }
    int lists = 0;
    for (; lists < social::kMaxLists; ++lists) {
        json items = json::array();
        for (int i = 0; i < 8; ++i) items.push_back(longest(lists * 10 + i));
        const auto reply =
            post(port, "/v1/lists", ana, json{{"list", {{"id", ""}, {"title", "L"}, {"items", items}}}}.dump());
        if (reply.status != 200) {
            EXPECT_EQ(reply.json(), json({{"error", "too-many-lists"}}));
            break;
        }
    }
    EXPECT_GT(watchlist, 0);
    EXPECT_GT(lists, 0);
    EXPECT_LT(lists, social::kMaxLists);

    // request is used rather than get_json, so the raw body size can be measured.
    const auto page = request(port, "GET", "/v1/film", ana);
    ASSERT_EQ(page.status, 200u);
    // The whole page body must stay under 1200 KiB.
    EXPECT_LT(page.body.size(), 1200u * 1024);
    const json diary = page.json()["diary"];
    ASSERT_GT(diary.size(), 0u);
    // The long reviews let fewer than kFilmPageEntries entries fit, but at least one always does.
    EXPECT_LT(diary.size(), static_cast<std::size_t>(social::kFilmPageEntries));
    EXPECT_EQ(diary[0]["id"], "e" + std::to_string(social::kFilmPageEntries - 1)) << "the newest first";
}

// The figures as the diary's rows give them, counted afresh.
json figures_of_rows(Storage& storage, const std::string& uid) {
    json out;
    storage.transact([&](sqlite3* db) {
        // The columns are: rows (sessions), distinct title_key (titles), the sum of the per-row
        // together column, rows with a non-empty review, rated rows, and the sum of ratings.
        // coalesce turns the sum over no rows into 0.
        sql::Statement s(db,
                         "SELECT count(*), count(DISTINCT title_key), coalesce(sum(together), 0), "
                         "count(*) FILTER (WHERE review <> ''), count(rating), coalesce(sum(rating), 0) "
                         "FROM diary WHERE uid = ?1");
        s.bind(1, uid);
        // An aggregate with no GROUP BY gives exactly one row, even for a user with no entries.
        s.step();
        const auto rated = s.integer(4);
        out = {{"sessions", s.integer(0)},
               {"titles", s.integer(1)},
               {"together", s.integer(2)},
               {"reviews", s.integer(3)},
               {"avgRating", rated ? static_cast<double>(s.integer(5)) / 2.0 / static_cast<double>(rated) : 0.0}};
    });
    return out;
}

TEST(FilmPage, FiguresFollowEveryChangeOfTheDiary) {
    TestServer server;
    const auto port = server.port();
    // Dan never logs, so his figures are checked to stay at zero while Ana's change.
    const Headers dan = bearer("dev:dan:Dan");
    // Accounts are only registered, with no friendships, so the companions below are not Ana's
    // friends and are not kept.
    for (const Headers& who : {ana, bia, cai, dan}) me(port, who);
    const json bia_only = json::parse(R"([{"uid":"dev-bia","name":"Bia"}])");
    const json bia_and_cai = json::parse(R"([{"uid":"dev-bia","name":"Bia"},{"uid":"dev-cai","name":"Caio"}])");
    const json with_ana = json::parse(R"([{"uid":"dev-ana","name":"Ana"}])");
    std::vector<std::string> entries;
    // entries.at throws if a step runs before the log that pushes its id, so the steps must run in
    // the order listed.
    const auto edit = [&](std::size_t entry, const json& body) {
        post_ok(port, "/v1/diary/" + entries.at(entry), ana, body);
    };
    const auto remove = [&](std::size_t entry) {
        post_ok(port, "/v1/diary/" + entries.at(entry) + "/remove", ana, json::object());
    };
    // Each step is named, so a failing comparison reports which change to the diary broke the
    // figures.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"a title alone", [&] { entries.push_back(log(port, ana, watched("k1"))["id"]); }},
        {"the same title with Bia", [&] { entries.push_back(log(port, ana, watched("k1", "", bia_only))["id"]); }},
        {"another with Bia and Caio", [&] { entries.push_back(log(port, ana, watched("k2", "", bia_and_cai))["id"]); }},
        {"a third with Bia alone", [&] { entries.push_back(log(port, ana, watched("k3", "", bia_only))["id"]); }},
        {"Bia's own, with Ana", [&] { log(port, bia, watched("k1", "", with_ana)); }},
        {"a rating",
         [&] {
             // The first rating on entry 0.
             edit(0, {{"rating", 4}});
         }},
        {"a rating and a review",
         [&] {
             // Entry 1 gains both a rating and a review, and both figures move.
             edit(1, {{"rating", 3.5}, {"review", "bom"}});
         }},
        {"a rating changed",
         [&] {
             // A changed rating must replace, not add to, the earlier one in the average.
             edit(0, {{"rating", 1.5}});
         }},
        {"a rating and a review cleared",
         [&] {
             // A null rating and an empty review remove entry 1 from both counts.
             edit(1, {{"rating", nullptr}, {"review", ""}});
         }},
        {"a review alone",
         [&] {
             // A review with no rating counts in reviews but not in avgRating.
             edit(2, {{"review", "ótimo"}});
         }},
        {"an entry removed, its title still logged", [&] { remove(0); }},
        {"the title's last entry removed", [&] { remove(1); }},
        {"a companion's account deleted", [&] { ASSERT_EQ(post(port, "/v1/me/delete", bia, "{}").status, 200u); }},
        {"the last companion's account deleted",
         [&] { ASSERT_EQ(post(port, "/v1/me/delete", cai, "{}").status, 200u); }},
        {"every entry removed", [&] { remove(2), remove(3); }},
    };
    // After each step, the page's stats are compared with a fresh recount for both Ana and Dan.
    for (const auto& [name, step] : steps) {
        step();
        // Bia's own entry, logged with Ana, must not enter Ana's figures.
        for (const auto& [uid, who] : {std::pair{"dev-ana", ana}, std::pair{"dev-dan", dan}}) {
            EXPECT_EQ(get_json(port, "/v1/film", who)["stats"], figures_of_rows(server.storage(), uid))
                << name << ", " << uid;
        }
    }
    // With every entry removed, every figure is zero.
    EXPECT_EQ(get_json(port, "/v1/film", ana)["stats"],
              json::parse(R"({"sessions":0,"titles":0,"together":0,"reviews":0,"avgRating":0})"));
}

TEST(FilmPage, OnlyFriendsSeeAnothersPage) {
    TestServer server;
    const auto port = server.port();
    befriend(port, ana, bia);
    me(port, cai);
    // Sets Bia's handle, so her page's "handle" member can be checked.
    ASSERT_EQ(post(port, "/v1/me/profile", bia, R"({"handle":"bia.s"})").status, 200u);
    log(port, bia, watched("b1"));
    // Gives Bia a watchlist, so the page is shown to carry collections as well as the diary.
    post_ok(port, "/v1/watchlist", bia, {{"item", title_ref("w1")}, {"on", true}});

    // A friend's page carries the name, handle, diary and watchlist.
    const json page = get_json(port, "/v1/film?uid=dev-bia", ana);
    EXPECT_EQ(page["name"], "Bia");
    EXPECT_EQ(page["handle"], "bia.s");
    EXPECT_EQ(page["diary"][0]["key"], "b1");
    EXPECT_EQ(page["watchlist"], json::array({title_ref("w1")}));
    // The friend's code and friends list are withheld from a page shown to someone else.
    EXPECT_FALSE(page.contains("friendCode")) << "a friend's code is theirs to give";
    EXPECT_FALSE(page.contains("friends"));

    // A non-friend, an unknown uid, an encoded slash, dot segments and a 129-character uid all
    // answer the same 403 not-friend.
    for (const std::string& query : std::vector<std::string>{"uid=dev-cai", "uid=dev-nobody", "uid=dev-bia%2F..",
                                                             "uid=../dev-bia", "uid=" + std::string(129, 'a')}) {
        EXPECT_EQ(get_json(port, "/v1/film?" + query, ana, 403), json({{"error", "not-friend"}})) << query;
    }
    // Friendship is checked on the reader's side too: Cai cannot read Ana's page.
    EXPECT_EQ(get_json(port, "/v1/film?uid=dev-ana", cai, 403), json({{"error", "not-friend"}}));
    // One's own page, however it is asked for.
    for (const std::string path : {"/v1/film", "/v1/film?", "/v1/film?uid=", "/v1/film?uid=dev-bia"}) {
        EXPECT_EQ(get_json(port, path, bia)["diary"][0]["key"], "b1") << path;
    }
    // After the friendship ends, the page is closed again.
    post_ok(port, "/v1/friends/dev-bia/remove", ana, json::object());
    EXPECT_EQ(get_json(port, "/v1/film?uid=dev-bia", ana, 403), json({{"error", "not-friend"}}));
}

TEST(Collections, WatchlistFavouritesAndLists) {
    TestServer server;
    const auto port = server.port();
    // Watchlist: newest first; saving again keeps the place; off removes.
    post_ok(port, "/v1/watchlist", ana, {{"item", title_ref("a")}, {"on", true}});
    post_ok(port, "/v1/watchlist", ana, {{"item", title_ref("b")}, {"on", true}});
    // Saving "a" again does not move it to the front.
    json list = post_ok(port, "/v1/watchlist", ana, {{"item", title_ref("a")}, {"on", true}})["watchlist"];
    EXPECT_EQ(list, json::array({title_ref("b"), title_ref("a")}));
    list = post_ok(port, "/v1/watchlist", ana, {{"item", title_ref("b")}, {"on", false}})["watchlist"];
    EXPECT_EQ(list, json::array({title_ref("a")}));
    // Turning off a title that was never saved still succeeds.
    post_ok(port, "/v1/watchlist", ana, {{"item", title_ref("zz")}, {"on", false}});

    // Favourites: at most four, each title once, in the order given.
    const json five = {title_ref("1"), title_ref("2"), title_ref("1"), title_ref("3"), title_ref("4"), title_ref("5")};
    EXPECT_EQ(post_ok(port, "/v1/favorites", ana, {{"items", five}})["favorites"],
              json::array({title_ref("1"), title_ref("2"), title_ref("3"), title_ref("4")}));
    // An empty array clears the favourites.
    EXPECT_EQ(post_ok(port, "/v1/favorites", ana, {{"items", json::array()}})["favorites"], json::array());

    // Lists: created newest first, saved whole, removed.
    json lists =
        post_ok(port, "/v1/lists", ana,
                {{"list", {{"id", ""}, {"title", " Terror "}, {"note", ""}, {"items", json::array()}}}})["lists"];
    ASSERT_EQ(lists.size(), 1u);
    const std::string horror = lists[0]["id"];
    // A list sent without "items" is accepted as empty, and newest first puts it at [0].
    lists = post_ok(port, "/v1/lists", ana, {{"list", {{"id", ""}, {"title", "Comédia"}, {"note", "rir"}}}})["lists"];
    EXPECT_EQ(lists[0]["title"], "Comédia");
    EXPECT_EQ(lists[1], (json{{"id", horror}, {"title", "Terror"}, {"note", ""}, {"items", json::array()}}));
    // Saving with an existing id replaces the list whole; the repeated "x" is kept once.
    lists = post_ok(port, "/v1/lists", ana,
                    {{"list",
                      {{"id", horror},
                       {"title", "Terror"},
                       {"note", "medo"},
                       {"items", {title_ref("x"), title_ref("y"), title_ref("x")}}}}})["lists"];
    EXPECT_EQ(
        lists[1],
        (json{{"id", horror}, {"title", "Terror"}, {"note", "medo"}, {"items", {title_ref("x"), title_ref("y")}}}));
    // The film page's lists equal the last save's reply.
    EXPECT_EQ(get_json(port, "/v1/film", ana)["lists"], lists);

    // Another user can neither change nor remove it.
    EXPECT_EQ(post_ok(port, "/v1/lists", bia, {{"list", {{"id", horror}, {"title", "Meu"}}}}, 404),
              json({{"error", "not-found"}}));
    EXPECT_EQ(post_ok(port, "/v1/lists/" + horror + "/remove", bia, json::object(), 404),
              json({{"error", "not-found"}}));
    // Removal answers an empty object.
    EXPECT_EQ(post_ok(port, "/v1/lists/" + horror + "/remove", ana, json::object()), json::object());
    // One list remains; Bia, who never made one, has none.
    EXPECT_EQ(get_json(port, "/v1/film", ana)["lists"].size(), 1u);
    EXPECT_EQ(get_json(port, "/v1/film", bia)["lists"], json::array());
}

TEST(Collections, LimitsAndBadBodies) {
    TestServer server;
    const auto port = server.port();
    // Creates kMaxLists - 1 lists; "last" then reaches exactly kMaxLists, and the next is refused
    // with 429.
    for (int i = 1; i < social::kMaxLists; ++i) {
        post_ok(port, "/v1/lists", ana, {{"list", {{"id", ""}, {"title", "L" + std::to_string(i)}}}});
    }
    const json last = post_ok(port, "/v1/lists", ana, {{"list", {{"id", ""}, {"title", "last"}}}})["lists"];
    EXPECT_EQ(post_ok(port, "/v1/lists", ana, {{"list", {{"id", ""}, {"title", "one more"}}}}, 429),
              json({{"error", "too-many-lists"}}));
    // A full set of lists still takes changes to those it has.
    const std::string id = last[0]["id"];
    // An existing list can be saved even when the count is full.
    post_ok(port, "/v1/lists", ana, {{"list", {{"id", id}, {"title", "renamed"}}}});

    json items = json::array();
    // kMaxListItems + 1 items, one over the limit, is refused as too-many-items rather than cut.
    for (std::size_t i = 0; i <= social::kMaxListItems; ++i) items.push_back(title_ref(std::to_string(i)));
    EXPECT_EQ(post_ok(port, "/v1/lists", ana, {{"list", {{"id", id}, {"title", "t"}, {"items", items}}}}, 400),
              json({{"error", "too-many-items"}}));

    struct Case {
        std::string path;
        json body;
    };
    // Missing or mistyped members, for each of the three collections: "on" missing or a string,
    // items that are not titles, a blank list title, items that are not an array, and a numeric
    // id.
    const Case cases[] = {
        {"/v1/watchlist", json::object()},
        {"/v1/watchlist", {{"item", title_ref("a")}}},
        {"/v1/watchlist", {{"item", title_ref("a")}, {"on", "yes"}}},
        {"/v1/watchlist", {{"item", "a"}, {"on", true}}},
        {"/v1/watchlist", {{"item", {{"title", "no key"}}}, {"on", true}}},
        {"/v1/favorites", json::object()},
        {"/v1/favorites", {{"items", title_ref("a")}}},
        {"/v1/favorites", {{"items", {title_ref("a"), 7}}}},
        {"/v1/lists", json::object()},
        {"/v1/lists", {{"list", "Terror"}}},
        {"/v1/lists", {{"list", {{"id", ""}, {"title", "   "}}}}},
        {"/v1/lists", {{"list", {{"id", ""}, {"title", "t"}, {"items", "x"}}}}},
        {"/v1/lists", {{"list", {{"id", 5}, {"title", "t"}}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(post_ok(port, c.path, ana, c.body, 400), json({{"error", "bad-request"}}))
            << c.path << " " << c.body.dump();
    }
    // An id that is not one of the caller's lists is 404, not 400.
    EXPECT_EQ(post_ok(port, "/v1/lists", ana, {{"list", {{"id", "not-mine"}, {"title", "t"}}}}, 404),
              json({{"error", "not-found"}}));

    // Fills Bia's watchlist to exactly kMaxWatchlist short titles.
    for (int i = 0; i < social::kMaxWatchlist; ++i) {
        ASSERT_EQ(
            post(port, "/v1/watchlist", bia, json{{"item", title_ref(std::to_string(i))}, {"on", true}}.dump()).status,
            200u);
    }
    // One more new title is refused with 429.
    EXPECT_EQ(post_ok(port, "/v1/watchlist", bia, {{"item", title_ref("more")}, {"on", true}}, 429),
              json({{"error", "too-many-titles"}}));
    // Re-saving a title already on the full watchlist still succeeds.
    post_ok(port, "/v1/watchlist", bia, {{"item", title_ref("0")}, {"on", true}});
}

TEST(Feed, ShowsFriendsEntriesNewestFirstWithWhoseTheyAre) {
    TestServer server;
    const auto port = server.port();
    // Ana is friends with Bia and with Cai, but Bia and Cai are not friends with each other.
    befriend(port, ana, bia);
    befriend(port, ana, cai);
    // Dan is registered with no friends, so his entry must not reach anyone's feed.
    me(port, bearer("dev:dan:Dan"));
    const json first = log(port, bia, watched("b1"));
    // Bia is not Cai's friend, so the companion is dropped from this entry, as the companions test
    // shows.
    const json second = log(port, cai, watched("c1", "ABCDEFGH", json::parse(R"([{"uid":"dev-bia","name":"Bia"}])")));
    const json own = log(port, ana, watched("own"));
    log(port, bearer("dev:dan:Dan"), watched("stranger"));

    const json items = get_json(port, "/v1/feed", ana)["items"];
    // Ana's feed holds her friends' entries only, newest first, never her own.
    ASSERT_EQ(ids(items), json::array({second["id"], first["id"]})) << items.dump();
    // A feed item is the entry as its log returned it, plus "by" naming whose it is.
    json expected = second;
    expected["by"] = {{"uid", "dev-cai"}, {"name", "Caio"}};
    EXPECT_EQ(items[0], expected);
    // Bia sees only Ana's entry, because Cai is not her friend.
    EXPECT_EQ(ids(get_json(port, "/v1/feed", bia)["items"]), json::array({own["id"]}))
        << "Bia and Caio are not friends";
    // With no friends, Dan's feed is an empty array.
    EXPECT_EQ(get_json(port, "/v1/feed", bearer("dev:dan:Dan"))["items"], json::array());
}

}  // namespace
}  // namespace ruvo::rooms::test
