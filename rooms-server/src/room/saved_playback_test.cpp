/*
 * Checks that a saved playback state comes back right after a simulated restart. A playing room
 * moves on by the wall time that passed, paused and held rooms keep their position and come back
 * paused, a room without content loads empty, and texts that lack a field, give one the wrong type
 * or carry unreadable content load as nothing.
 */
#include "saved_playback.h"

#include <gtest/gtest.h>

namespace ruvo::room {
namespace {

// A playing state with content, anchored at media time `media` and steady time `server_ms`,
// version 12.
PlaybackState playing_at(double media, double server_ms) {
    PlaybackState p;
    p.content = ContentRef{"hbo", "https://play.max.com/video/watch/a", "Filme", "https://artist.api.cdn.max.com/x.jpg",
                           7200.0};
    p.paused = false;
    p.anchorMediaTime = media;
    p.anchorServerTime = server_ms;
    p.version = 12;
    return p;
}

TEST(SavedPlayback, APlayingRoomResumesWhereTheWallClockSaysAfterARestart) {
    // Saved 2 s after its anchor; loaded in a new process whose steady clock reads 50 ms,
    // 3 s later on the wall clock.
    std::string text = save_playback_text(playing_at(100, 1000), 3000, 1'700'000'000'000);
    // Expect 105: 100 plus the 2 s played before saving, plus the 3 s that pass on the wall clock
    // before loading.
    auto loaded = load_playback_text(text, 12, 50, 1'700'000'003'000);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->version, 12u);
    EXPECT_FALSE(loaded->paused);
    EXPECT_DOUBLE_EQ(loaded->anchorMediaTime, 105);
    EXPECT_DOUBLE_EQ(loaded->anchorServerTime, 50);
    EXPECT_EQ(loaded->content, playing_at(0, 0).content);
    EXPECT_TRUE(loaded->waitingFor.empty());
}

TEST(SavedPlayback, PausedAndHeldRoomsComeBackPausedWhereTheyStood) {
    PlaybackState paused = playing_at(40, 1000);
    paused.paused = true;
    PlaybackState held = playing_at(40, 1000);
    held.waitingFor = {"c1"};
    for (const auto& p : {paused, held}) {
        // Loaded 85 s later on the wall clock; both states come back paused, so the position stays
        // at 40 and nobody is waited for.
        auto loaded = load_playback_text(save_playback_text(p, 9000, 5000), 3, 0, 90000);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->paused);
        EXPECT_DOUBLE_EQ(loaded->anchorMediaTime, 40);
        EXPECT_TRUE(loaded->waitingFor.empty());
    }
}

TEST(SavedPlayback, ARoomWithoutContentAndBrokenTexts) {
    // The test expects a default state to come back paused and without content.
    auto empty = load_playback_text(save_playback_text(PlaybackState{}, 0, 0), 0, 0, 0);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->content);
    EXPECT_TRUE(empty->paused);

    // Each of these must load as nothing: not an object, a missing field, a field of the wrong
    // type, or content that cannot be read.
    for (const char* broken : {"", "[]", "{}", R"({"paused":true,"rate":1,"anchorMediaTime":"x","anchorWallTime":0})",
                               R"({"paused":1,"rate":1,"anchorMediaTime":0,"anchorWallTime":0})",
                               R"({"paused":true,"rate":1,"anchorMediaTime":0,"anchorWallTime":0,"content":{"id":1}})"})
        EXPECT_FALSE(load_playback_text(broken, 1, 0, 0)) << broken;
}

}  // namespace
}  // namespace ruvo::room
