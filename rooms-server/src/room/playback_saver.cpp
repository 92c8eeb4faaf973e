#include "playback_saver.h"

namespace ruvo::room {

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
    written_.wait(lock, [&] { return waiting_.empty(); });
}

void PlaybackSaver::enqueue(const std::string& code, Entry& e) {
    if (e.queued || e.writing) return;
    e.queued = true;
    order_.push_back(code);
}

void PlaybackSaver::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (order_.empty()) {
            if (stopping_) return;
            sleeping_ = true;
            wake_.wait(lock);
            sleeping_ = false;
            continue;
        }
        std::string code = std::move(order_.front());
        order_.pop_front();
        auto it = waiting_.find(code);
        if (it == waiting_.end()) continue;  // forgotten meanwhile
        // The entry stays visible to load() until its text is in storage.
        Entry& e = it->second;
        e.queued = false;
        e.writing = true;
        std::uint64_t version = e.version;
        std::string text = e.state_json;
        lock.unlock();
        if (!storage_.save_playback(code, static_cast<std::int64_t>(version), text)) {
            ++failed_;
            log_.write("could not save the playback of room " + code + " (" + std::to_string(failed_) +
                       " saves failed so far)");
        }
        lock.lock();
        if (it = waiting_.find(code); it != waiting_.end()) {
            it->second.writing = false;
            if (it->second.version == version)
                waiting_.erase(it);
            else
                enqueue(code, it->second);  // a newer state came meanwhile
        }
        written_.notify_all();
    }
}

}  // namespace ruvo::room
