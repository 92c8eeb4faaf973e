/*
 * Tests PlaybackSaver against real storage. They check that load never shows a version older than
 * one already saved, that rooms queued beyond one batch are all written, that destruction writes
 * what waits, and that storage failures are counted and logged. storage_with_room builds an
 * in-memory database holding one user and one room before any save.
 */
#include "room/playback_saver.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace ruvo::room {
namespace {

std::unique_ptr<rooms::Storage> storage_with_room(const std::string& code) {
    auto opened = rooms::Storage::open(":memory:");
    EXPECT_TRUE(opened) << opened.error();
    std::unique_ptr<rooms::Storage> storage = std::move(opened).value();
    storage->ensure_user("u1", "Ana", 0);
    EXPECT_TRUE(storage->insert_room({code, "Sala", "private", "group", "u1", 0}));
    return storage;
}

TEST(PlaybackSaver, WhatALoadSeesNeverGoesBackWhileSavesAreUnderWay) {
    auto storage = storage_with_room("ROOM2345");
    PlaybackSaver saver(*storage);
    std::atomic<std::uint64_t> saved{0};
    std::thread writer([&] {
        for (std::uint64_t v = 1; v <= 20000; ++v) {
            saver.save("ROOM2345", v, "state " + std::to_string(v));
            saved = v;
        }
    });
    std::int64_t seen = 0;
    while (saved < 20000) {
        // before is read ahead of the load, so the loaded version must be at least before: the
        // saver still holds that version or a newer one, or storage already has it.
        std::uint64_t before = saved;
        auto loaded = saver.load("ROOM2345");
        // No save has finished yet, so nothing is expected.
        if (!before) continue;
        if (!loaded) {
            ADD_FAILURE() << "nothing loaded after version " << before;
            break;
        }
        EXPECT_GE(loaded->version, static_cast<std::int64_t>(before));
        EXPECT_GE(loaded->version, seen);
        // Version and text must come from one save, not a mix of two.
        EXPECT_EQ(loaded->state_json, "state " + std::to_string(loaded->version));
        if (::testing::Test::HasFailure()) break;
        seen = loaded->version;
    }
    writer.join();
    // flush waits until nothing is waiting, so storage must then hold the last version.
    saver.flush();
    auto stored = storage->load_playback("ROOM2345");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, 20000);
    EXPECT_EQ(stored->state_json, "state 20000");
}

// Rooms that wait while the writer is busy are written together; none is left out.
TEST(PlaybackSaver, EveryRoomThatWaitsIsWritten) {
    auto opened = rooms::Storage::open(":memory:");
    ASSERT_TRUE(opened) << opened.error();
    std::unique_ptr<rooms::Storage> storage = std::move(opened).value();
    storage->ensure_user("u1", "Ana", 0);
    // 700 rooms exceed the 256 per write, so the writer needs at least three batches; with three
    // versions each, a room saved while it is being written may be queued again.
    const int rooms = 700;
    auto code = [](int n) { return "R" + std::to_string(1000000 + n); };
    for (int n = 0; n < rooms; ++n) ASSERT_TRUE(storage->insert_room({code(n), "Sala", "private", "group", "u1", 0}));
    PlaybackSaver saver(*storage);
    for (std::uint64_t v = 1; v <= 3; ++v)
        for (int n = 0; n < rooms; ++n) saver.save(code(n), v, code(n) + " " + std::to_string(v));
    saver.flush();
    for (int n = 0; n < rooms; ++n) {
        auto stored = storage->load_playback(code(n));
        ASSERT_TRUE(stored) << code(n);
        EXPECT_EQ(stored->version, 3);
        EXPECT_EQ(stored->state_json, code(n) + " 3");
    }
    EXPECT_EQ(saver.failed_saves(), 0u);
}

TEST(PlaybackSaver, EndingWritesWhatStillWaits) {
    auto storage = storage_with_room("ROOM2345");
    {
        PlaybackSaver saver(*storage);
        for (std::uint64_t v = 1; v <= 50; ++v) saver.save("ROOM2345", v, "s" + std::to_string(v));
    }
    EXPECT_EQ(storage->load_playback("ROOM2345")->version, 50);
}

// A save the database refuses is not lost without a trace: it is counted and logged.
TEST(PlaybackSaver, CountsAndLogsTheSavesThatFail) {
    // A file database, so that a second connection reaches the same data; the process id keeps
    // concurrent runs apart.
    const auto db = std::filesystem::temp_directory_path() / ("ruvo-saver-" + std::to_string(getpid()) + ".db");
    auto opened = rooms::Storage::open(db.string());
    ASSERT_TRUE(opened) << opened.error();
    std::unique_ptr<rooms::Storage> storage = std::move(opened).value();
    storage->ensure_user("u1", "Ana", 0);
    ASSERT_TRUE(storage->insert_room({"ROOM2345", "Sala", "private", "group", "u1", 0}));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // With the table renamed, every later save_playbacks fails while the room still exists.
    ASSERT_EQ(sqlite3_exec(raw, "ALTER TABLE playback RENAME TO gone", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    ::testing::internal::CaptureStderr();
    {
        PlaybackSaver saver(*storage);
        saver.save("ROOM2345", 1, "state 1");
        saver.flush();
        saver.save("ROOM2345", 2, "state 2");
        saver.flush();
        // Each failed batch holds one room, so two flushes give two failures; flush still returns
        // because a failed entry is erased from waiting_.
        EXPECT_EQ(saver.failed_saves(), 2u);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ROOM2345"), std::string::npos) << log;
    // The storage is closed before its files, write-ahead log included, are removed.
    storage.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}

}  // namespace
}  // namespace ruvo::room
