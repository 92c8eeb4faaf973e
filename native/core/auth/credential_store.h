#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace ruvo {

// The per-user secret store that keeps the one session entry (service "ruvo.desktop",
// account "firebase-session"). The desktop's Secret Service serves the program; tests use
// an in-memory store. Every call ends within a bound of the store's own: a locked store
// that would wait on a password prompt fails instead of waiting.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The entry's secret; a failure when there is none, the store is unreachable or the
    // secret is not valid text.
    virtual Result<std::string> read() = 0;
    // Creates or replaces the entry's secret.
    virtual Result<bool> write(std::string_view secret) = 0;
    // Deletes the entry; a failure when there is none or the store refuses.
    virtual Result<bool> remove() = 0;
};

inline constexpr std::string_view kCredentialService = "ruvo.desktop";
inline constexpr std::string_view kCredentialAccount = "firebase-session";

}  // namespace ruvo
