#pragma once
// One picture decoded at a time, server-wide. A large upload holds its thread for a second or more
// and tens of megabytes while it is decoded, and accounts are cheap: without a bound, a few dozen
// uploading at once took every request thread, stalling rooms for seconds, and over a gigabyte.
// An upload that finds the turn taken is answered at once rather than queued on a thread.

#include <atomic>
#include <optional>
#include <utility>

namespace ruvo::rooms {

class DecodeTurn {
public:
    // The turn, given back when this ends.
    class Held {
    public:
        explicit Held(std::atomic<bool>& taken) : taken_(&taken) {}
        Held(Held&& other) noexcept : taken_(std::exchange(other.taken_, nullptr)) {}
        Held& operator=(Held&&) = delete;
        ~Held() {
            if (taken_) taken_->store(false, std::memory_order_release);
        }

    private:
        std::atomic<bool>* taken_;
    };

    // The turn, when no other decode holds it.
    std::optional<Held> try_take() {
        bool expected = false;
        if (!taken_.compare_exchange_strong(expected, true, std::memory_order_acquire)) return std::nullopt;
        return std::optional<Held>(std::in_place, taken_);
    }

private:
    std::atomic<bool> taken_{false};
};

}  // namespace ruvo::rooms
