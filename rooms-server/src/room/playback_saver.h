#pragma once
// Writes the rooms' playback states to storage on a thread of its own, so that a room never
// waits for the disk. Only the newest state of each room is kept while the writer is busy, and
// the rooms that wait are written together.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "storage.h"
#include "throttled_log.h"

namespace ruvo::room {

class PlaybackSaver {
public:
    explicit PlaybackSaver(rooms::Storage& storage);
    ~PlaybackSaver();  // writes what is still waiting
    PlaybackSaver(const PlaybackSaver&) = delete;
    PlaybackSaver& operator=(const PlaybackSaver&) = delete;

    void save(const std::string& code, std::uint64_t version, std::string state_json);
    // The room's newest state: the one waiting to be written, else the stored one.
    std::optional<rooms::StoredPlayback> load(const std::string& code);
    // The room is gone: what waits for it is dropped.
    void forget(const std::string& code);
    // Returns once everything saved before the call is written, or failed to be.
    void flush();
    // Saves that the database refused; each is also logged, once in a while.
    std::uint64_t failed_saves() const { return failed_; }

private:
    struct Entry {
        std::uint64_t version;
        std::string state_json;
        bool queued = false;   // in order_, waiting for the writer
        bool writing = false;  // the writer has it
    };
    void enqueue(const std::string& code, Entry& e);
    void run();

    rooms::Storage& storage_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    // Looked up on every change of every room: hashed, not ordered.
    std::unordered_map<std::string, Entry> waiting_;
    std::deque<std::string> order_;  // rooms in the order they wait, each once
    bool stopping_ = false;
    bool sleeping_ = false;  // waiting for work: only then does a save wake the writer
    int flushing_ = 0;       // callers of flush() waiting: the writer does not let changes gather
    std::atomic<std::uint64_t> failed_{0};
    rooms::ThrottledLog log_;
    std::thread worker_;
};

}  // namespace ruvo::room
