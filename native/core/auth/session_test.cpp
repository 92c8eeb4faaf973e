/*
 * Checks the stored text byte for byte and back again, the reading rules, loading and saving
 * through an in-memory credential store that counts writes and removals, start-up with and without
 * a development user, sign-out, the page's JSON and the wall clock.
 */
#include "core/auth/session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/startup.h"
#include "core/testing/fixed_env.h"
#include "core/testing/memory_credential_store.h"
#include "core/testing/session_waits.h"

namespace ruvo {
namespace {

using testing::fixed_env;
using testing::MemoryCredentialStore;

TEST(StoredText, KeepsTheOrderAndEscapesOnlyWhatJsonNeeds) {
    struct Case {
        Stored stored;
        std::string text;
    };
    const Case cases[] = {
        {{"rt", "u1", "Ana"}, R"({"refresh_token":"rt","uid":"u1","name":"Ana"})"},
        {{"r", "u", "a\"b\\c\nd"}, R"({"refresh_token":"r","uid":"u","name":"a\"b\\c\nd"})"},
        {{"r", "u", "\x01\x1f\b\t\f\r"}, R"({"refresh_token":"r","uid":"u","name":"\u0001\u001f\b\t\f\r"})"},
        {{"r", "u", "José/\x7f"}, "{\"refresh_token\":\"r\",\"uid\":\"u\",\"name\":\"José/\x7f\"}"},
        {{"", "", ""}, R"({"refresh_token":"","uid":"","name":""})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored_text(c.stored), c.text);
        EXPECT_EQ(read_stored_text(c.text), c.stored) << c.text;
    }
}

TEST(StoredText, ReadsMembersInAnyOrderAndRefusesAnythingElse) {
    EXPECT_EQ(read_stored_text(R"( { "uid" : "u", "name":"n", "refresh_token":"r", "extra": 5 } )"),
              (Stored{"r", "u", "n"}));
    EXPECT_EQ(read_stored_text(R"({"uid":"\u00e9","name":"n","refresh_token":"r"})"), (Stored{"r", "é", "n"}));
    // Refused: a missing or repeated member, a number or null value, text after the object, a
    // second object, an array, empty input and a byte that is not UTF-8.
    for (const char* bad : {
             R"({"refresh_token":"r","uid":"u"})",
             R"({"refresh_token":"r","uid":"u","uid":"v","name":"n"})",
             R"({"refresh_token":"r","uid":7,"name":"n"})",
             R"({"refresh_token":"r","uid":"u","name":null})",
             R"({"refresh_token":"r","uid":"u","name":"n"}x)",
             R"({"refresh_token":"r","uid":"u","name":"n"}{})",
             R"(["r","u","n"])",
             "",
             "{\"refresh_token\":\"r\",\"uid\":\"u\",\"name\":\"\xff\"}",
         }) {
        EXPECT_FALSE(read_stored_text(bad)) << bad;
    }
}

TEST(StoredSession, LoadsWithoutATokenAndLeavesAnUnreadableEntryAlone) {
    MemoryCredentialStore good(R"({"uid":"u","name":"n","refresh_token":"r","n":1})");
    EXPECT_EQ(load_session(good), (Session{"", {"r", "u", "n"}, 0}));

    // An unreadable entry gives no session and is neither rewritten nor removed.
    for (const char* bad : {R"({"refresh_token":"r","uid":"u"})", "x", ""}) {
        MemoryCredentialStore store(bad);
        EXPECT_FALSE(load_session(store));
        EXPECT_EQ(store.secret(), bad);
        EXPECT_EQ(store.writes() + store.removals(), 0);
    }
    MemoryCredentialStore empty;
    EXPECT_FALSE(load_session(empty));
}

TEST(StoredSession, SavesUpTo1280Utf16UnitsAndKeepsTheOldEntryBeyond) {
    // frame is 41, the text with an empty refresh token. It is all ASCII, so bytes equal units,
    // and 1239 'r' fill it to exactly 1280.
    const std::size_t frame = stored_text({"", "u", "n"}).size();
    MemoryCredentialStore store("old");
    save_session(store, {std::string(kMaxStoredUtf16Units - frame, 'r'), "u", "n"});
    EXPECT_EQ(store.secret()->size(), kMaxStoredUtf16Units);

    store.write("old");
    // 1240 'r' make 1281 units, so nothing is written and "old" remains.
    save_session(store, {std::string(kMaxStoredUtf16Units - frame + 1, 'r'), "u", "n"});
    EXPECT_EQ(store.secret(), "old");

    // A character outside the basic plane takes two units (four bytes), an accented one one unit.
    std::string name;
    // (1280 - 41) / 2 + 1 = 620 emoji make 41 + 1240 = 1281 units, one over the limit.
    for (std::size_t i = 0; i < (kMaxStoredUtf16Units - frame) / 2 + 1; ++i) name += "\U0001F600";
    save_session(store, {"", "u", "n" + name});
    EXPECT_EQ(store.secret(), "old");
    std::string accents;
    for (std::size_t i = 0; i < kMaxStoredUtf16Units - frame; ++i) accents += "é";
    // substr(2) drops one é and leaves 1238 of them: 41 + 1238 = 1279 units. This text is saved
    // even though it is 2517 bytes long.
    save_session(store, {"", "u", "n" + accents.substr(2)});
    EXPECT_NE(store.secret(), "old");
}

TEST(StoredSession, StartUpLoadsItOnlyWithoutADevelopmentUser) {
    const std::string entry = stored_text({"r", "u", "Ana"});
    auto store = std::make_shared<MemoryCredentialStore>(entry);
    auto state = start_app_state(fixed_env({}), deployment::kBackendConfig, deployment::kRoomsUrl, store).value();
    EXPECT_EQ(testing::wait_current_user(*state), (Me{"u", "Ana", false}));

    // The name keeps every colon after the first one, and the stored entry is not loaded into the
    // session.
    auto dev = start_app_state(fixed_env({{"RUVO_ROOMS", "http://127.0.0.1:8787"}, {"RUVO_DEV_USER", "7:Dev:x"}}),
                               deployment::kBackendConfig, deployment::kRoomsUrl, store)
                   .value();
    EXPECT_EQ(testing::wait_current_user(*dev), (Me{"dev-7", "Dev:x", true}));
    EXPECT_FALSE(dev->session.session);

    // An entry that cannot be read starts the app signed out and is left untouched.
    auto unreadable = std::make_shared<MemoryCredentialStore>("{");
    auto signed_out =
        start_app_state(fixed_env({}), deployment::kBackendConfig, deployment::kRoomsUrl, unreadable).value();
    EXPECT_FALSE(testing::wait_current_user(*signed_out));
    EXPECT_EQ(unreadable->secret(), "{");
}

TEST(StoredSession, ClearingDeletesTheEntryEvenWhenSignedOut) {
    auto store = std::make_shared<MemoryCredentialStore>(stored_text({"r", "u", "n"}));
    auto state = start_app_state(fixed_env({}), deployment::kBackendConfig, deployment::kRoomsUrl, store).value();
    testing::wait_clear_session(*state);
    EXPECT_FALSE(testing::wait_current_user(*state));
    EXPECT_FALSE(store->secret());

    // Clearing removes the entry even when there is no session in memory.
    store->write("left over");
    testing::wait_clear_session(*state);
    EXPECT_FALSE(store->secret());
    testing::wait_clear_session(*state);  // nothing to delete: silent
    // remove is called on every clear, including the one where the store was already empty.
    EXPECT_EQ(store->removals(), 3);
}

TEST(Me, WritesTheThreeMembers) {
    // nlohmann::json objects compare member by member, so the order of the expected list does not
    // matter.
    EXPECT_EQ(me_to_json({"u", "n", true}), (nlohmann::json{{"dev", true}, {"name", "n"}, {"uid", "u"}}));
}

TEST(NowMs, FollowsTheWallClock) {
    const auto before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::uint64_t now = now_ms();
    // The result must not come before the earlier reading and must be within a second of it.
    EXPECT_GE(now, static_cast<std::uint64_t>(before));
    EXPECT_LT(now, static_cast<std::uint64_t>(before) + 1000);
}

}  // namespace
}  // namespace ruvo
