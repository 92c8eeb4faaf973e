#pragma once

#include <chrono>

#include "core/auth/credential_store.h"

namespace ruvo::gtk {

// The session entry in the desktop's Secret Service (libsecret), under the attributes
// service "ruvo.desktop" and account "firebase-session". Every call runs on the calling
// thread with a main context of its own and ends within `bound`: a locked keyring that would
// wait on a password prompt gives a failure instead of a hang.
class SecretServiceStore : public CredentialStore {
public:
    explicit SecretServiceStore(std::chrono::milliseconds bound = std::chrono::seconds(3)) : bound_(bound) {}

    Result<std::string> read() override;
    Result<bool> write(std::string_view secret) override;
    Result<bool> remove() override;

private:
    std::chrono::milliseconds bound_;
};

}  // namespace ruvo::gtk
