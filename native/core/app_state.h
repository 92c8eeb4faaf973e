#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/http_client.h"

namespace ruvo {

// A value behind an ordinary lock that is held only to swap it in or out.
template <typename T>
class Locked {
public:
    void replace(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, T{});
    }

private:
    std::mutex mutex_;
    T value_{};
};

// The development user of local development mode; it stands in for a signed-in user.
struct DevUser {
    std::string uid;
    std::string name;
    bool operator==(const DevUser&) const = default;
};

// The one application state, created at start-up and shared by every command.
// Immutable after start-up except the locked members.
struct AppState {
    std::string api_key;
    std::optional<DevUser> dev_user;
    HttpClient identity_http;
    std::string rooms_url;  // never empty, never ends in "/"
    std::string start_room;
    std::string start_src;
    HttpClient rooms_http;
    Locked<std::optional<std::string>> pending_join;
    Locked<std::optional<std::filesystem::path>> picked_image;
};

}  // namespace ruvo
