/*
 * Holds one optional secret in memory behind a mutex, so reads and changes can come from any
 * thread. It also counts writes and removals so tests can check them.
 */
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/auth/credential_store.h"

namespace ruvo::testing {

// A credential store in memory that counts what it was asked to do.
class MemoryCredentialStore : public CredentialStore {
public:
    explicit MemoryCredentialStore(std::optional<std::string> secret = std::nullopt) : secret_(std::move(secret)) {}

    Result<std::string> read() override {
        std::lock_guard hold(mutex_);
        // An empty store fails with "no entry", as a store with no saved credential would.
        if (!secret_) return Result<std::string>::failure("no entry");
        return *secret_;
    }
    Result<bool> write(std::string_view secret) override {
        std::lock_guard hold(mutex_);
        ++writes_;
        secret_ = std::string(secret);
        return true;
    }
    Result<bool> remove() override {
        std::lock_guard hold(mutex_);
        ++removals_;
        // The removal is counted before the emptiness check, so removing from an empty store still
        // raises removals() even though the call fails.
        if (!secret_) return Result<bool>::failure("no entry");
        secret_.reset();
        return true;
    }

    std::optional<std::string> secret() {
        std::lock_guard hold(mutex_);
        return secret_;
    }
    int writes() {
        std::lock_guard hold(mutex_);
        return writes_;
    }
    int removals() {
        std::lock_guard hold(mutex_);
        return removals_;
    }

private:
    std::mutex mutex_;
    std::optional<std::string> secret_;
    int writes_ = 0;
    int removals_ = 0;
};

}  // namespace ruvo::testing
