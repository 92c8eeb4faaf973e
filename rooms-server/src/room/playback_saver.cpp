#include "playback_saver.h"

#include <chrono>
#include <vector>

namespace ruvo::room {

namespace {

// Enough to take every live room of a busy server in a few writes, few enough to keep the
// database's lock for a short while.
constexpr std::size_t kMostRoomsPerWrite = 256;
// After a write the writer lets changes gather this long before the next one, so that a busy
// server writes once a second, each busy room once, instead of once per change; a crash loses at
// most the changes of the last second (a stop writes everything). The first change after a quiet
// spell is written at once.
constexpr auto kGatherAfterWrite = std::chrono::seconds(1);

}  // namespace

PlaybackSaver::PlaybackSaver(rooms::Storage& storage) : storage_(storage), worker_([this] { run(); }) {}

PlaybackSaver::~PlaybackSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PlaybackSaver::save(const std::string& code, std::uint64_t version, std::string state_json) {
    bool wake;
    {
        std::lock_guard lock(mutex_);
        Entry& e = waiting_[code];
        e.version = version;
        e.state_json = std::move(state_json);
        enqueue(code, e);
        wake = sleeping_;
    }
    if (wake) wake_.notify_one();
}

std::optional<rooms::StoredPlayback> PlaybackSaver::load(const std::string& code) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = waiting_.find(code); it != waiting_.end())
            return rooms::StoredPlayback{static_cast<std::int64_t>(it->second.version), it->second.state_json};
    }
    return storage_.load_playback(code);
}

void PlaybackSaver::forget(const std::string& code) {
    std::lock_guard lock(mutex_);
    waiting_.erase(code);
}

void PlaybackSaver::flush() {
    std::unique_lock lock(mutex_);
    ++flushing_;
    wake_.notify_one();
    written_.wait(lock, [&] { return waiting_.empty(); });
    --flushing_;
}

void PlaybackSaver::enqueue(const std::string& code, Entry& e) {
    if (e.queued || e.writing) return;
    e.queued = true;
    order_.push_back(code);
}

void PlaybackSaver::run() {
    std::unique_lock lock(mutex_);
    std::vector<rooms::PlaybackSave> batch;
    for (;;) {
        if (order_.empty()) {
            if (stopping_) return;
            sleeping_ = true;
            wake_.wait(lock);
            sleeping_ = false;
            continue;
        }
        // Every room waiting goes in one transaction: busy rooms share one write to the disk
        // instead of one each.
        batch.clear();
        while (!order_.empty() && batch.size() < kMostRoomsPerWrite) {
            std::string code = std::move(order_.front());
            order_.pop_front();
            auto it = waiting_.find(code);
            if (it == waiting_.end()) continue;  // forgotten meanwhile
            // The entry stays visible to load() until its text is in storage.
            Entry& e = it->second;
            e.queued = false;
            e.writing = true;
            batch.push_back({std::move(code), static_cast<std::int64_t>(e.version), e.state_json});
        }
        lock.unlock();
        const bool saved = storage_.save_playbacks(batch);
        lock.lock();
        if (!saved) {
            failed_ += batch.size();
            const std::string others =
                batch.size() > 1 ? " and " + std::to_string(batch.size() - 1) + " other rooms" : "";
            log_.write("could not save the playback of room " + batch.front().code + others + " (" +
                       std::to_string(failed_) + " saves failed so far)");
        }
        for (const auto& save : batch) {
            auto it = waiting_.find(save.code);
            if (it == waiting_.end()) continue;
            it->second.writing = false;
            if (it->second.version == static_cast<std::uint64_t>(save.version))
                waiting_.erase(it);
            else
                enqueue(save.code, it->second);  // a newer state came meanwhile
        }
        written_.notify_all();
        wake_.wait_for(lock, kGatherAfterWrite, [&] { return stopping_ || flushing_ > 0; });
    }
}

}  // namespace ruvo::room
