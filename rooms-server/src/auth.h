#pragma once
// Who is calling: the bearer credential of a request turned into a user identity.

#include "firebase_keys.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo::rooms {

struct AuthOptions {
    // Accepts "dev:<uid>:<name>" credentials (user "dev-<uid>").
    bool dev = false;
    // Accepts the unsigned tokens of the Firebase Auth emulator.
    bool emulator = false;
    std::string project_id;  // audience of the ID tokens
    KeySet keys;             // signing keys by key id
    // The file the keys came from. Google rotates its keys; when a token names a key id that
    // is not known, the file is read again if it changed, at most once per `keys_recheck`.
    std::string keys_file;
    std::chrono::milliseconds keys_recheck{10'000};
    std::chrono::seconds clock_skew{60};
};

struct Identity {
    std::string uid;
    std::string name;
};

class Authenticator {
public:
    explicit Authenticator(AuthOptions options);

    // The identity behind an "Authorization" header value; none when it is refused.
    std::optional<Identity> identify(std::string_view authorization) const;

private:
    std::optional<Identity> from_dev_credential(std::string_view credential) const;
    std::optional<Identity> from_id_token(std::string_view token) const;
    PublicKey find_key(const std::string& kid) const;

    const AuthOptions options_;
    mutable std::mutex keys_mutex_;
    mutable std::shared_ptr<const KeySet> keys_;
    mutable std::filesystem::file_time_type keys_written_{};
    mutable std::chrono::steady_clock::time_point keys_checked_{};
};

}  // namespace ruvo::rooms
