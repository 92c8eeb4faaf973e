#pragma once
// What one user's requests may hold of the server at once: requests being read, handled or
// answered, the bytes of replies the user has not read yet, and one handler running. Each reader
// of a page gets a copy of its own and a slow reader keeps it until it has read it, and a large
// page is work at every request: without a bound per user, one user with many connections holds
// the memory, the threads and the storage of them all.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ruvo::rooms {

struct UserShareLimits {
    int requests = 8;
    std::size_t reply_bytes = 16 * 1024 * 1024;
};

class UserShares {
    struct State;

public:
    explicit UserShares(UserShareLimits limits) : state_(std::make_shared<State>(limits)) {}

    // One request of a user, from its header to the end of its reply.
    class Share {
    public:
        Share(Share&& other) noexcept;
        Share& operator=(Share&&) = delete;
        ~Share();
        // Counts a reply of `bytes` until the share ends; false, counting nothing, when the
        // user's other replies already hold so much that these would pass the limit. One reply
        // always goes, however large.
        bool hold_reply(std::size_t bytes);
        // Runs `handle` once none of the user's other requests is being handled: at once on
        // this thread, or later on the thread of the request before it, after that one.
        void take_turn(std::function<void()> handle);
        // The handling that took its turn is over: the next request of the user waiting for its
        // turn gets it.
        void end_turn();

    private:
        friend class UserShares;
        Share(std::weak_ptr<State> state, std::string uid) : state_(std::move(state)), uid_(std::move(uid)) {}
        // A connection may outlive the server that admitted it, as it ends when its executor
        // lets it go: a share of a server that is gone counts nothing.
        std::weak_ptr<State> state_;
        std::string uid_;
        std::size_t reply_bytes_ = 0;
    };

    // Any thread. A share for one more request of `uid`; none when the user already has the
    // limit's number of requests under way.
    std::optional<Share> admit(const std::string& uid);

private:
    struct Held {
        int requests = 0;
        std::size_t reply_bytes = 0;
        bool handling = false;
        std::deque<std::function<void()>> waiting;  // for their turn, in the order they came
    };
    struct State {
        explicit State(UserShareLimits limits) : limits(limits) {}
        const UserShareLimits limits;
        std::mutex mutex;
        std::unordered_map<std::string, Held> held;
    };

    std::shared_ptr<State> state_;
};

}  // namespace ruvo::rooms
