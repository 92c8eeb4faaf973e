#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/auth/credential_store.h"
#include "core/auth/session.h"
#include "core/deployment.h"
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

// Where the identity service and the web sign-in page are: the deployment's values, which
// tests point at loopback.
struct IdentityEndpoints {
    std::string identity_toolkit_base{deployment::kIdentityToolkitBase};
    std::string secure_token_base{deployment::kSecureTokenBase};
    std::string sign_in_origin{deployment::kSignInOrigin};  // https, no trailing "/"
};

// A store that holds nothing: every read fails, every write and delete is refused.
class NoCredentialStore : public CredentialStore {
public:
    Result<std::string> read() override { return Result<std::string>::failure("no credential store"); }
    Result<bool> write(std::string_view) override { return Result<bool>::failure("no credential store"); }
    Result<bool> remove() override { return Result<bool>::failure("no credential store"); }
};

// The one application state, created at start-up and shared by every command.
// Immutable after start-up except the locked members.
struct AppState {
    std::string api_key;
    std::optional<DevUser> dev_user;
    HttpClient identity_http;
    SessionSlot session;
    std::string rooms_url;  // never empty, never ends in "/"
    std::string start_room;
    std::string start_src;
    HttpClient rooms_http;
    Locked<std::optional<std::string>> pending_join;
    Locked<std::optional<std::filesystem::path>> picked_image;
    std::shared_ptr<CredentialStore> credentials = std::make_shared<NoCredentialStore>();
    IdentityEndpoints identity;
    // The streaming view's document whose diagnostics were written; ui_thread only.
    std::optional<std::uint64_t> diagnostics_document;
    // How long a sign-in waits for the browser's result; shorter only in tests.
    std::chrono::milliseconds sign_in_wait{180'000};
};

}  // namespace ruvo
