#pragma once
// Who is calling: the bearer credential of a request turned into a user identity.

#include "firebase_keys.h"

#include <chrono>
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
  std::chrono::seconds clock_skew{60};
};

struct Identity {
  std::string uid;
  std::string name;
};

class Authenticator {
 public:
  explicit Authenticator(AuthOptions options) : options_(std::move(options)) {}

  // The identity behind an "Authorization" header value; none when it is refused.
  std::optional<Identity> identify(std::string_view authorization) const;

 private:
  std::optional<Identity> from_dev_credential(std::string_view credential) const;
  std::optional<Identity> from_id_token(std::string_view token) const;

  AuthOptions options_;
};

}  // namespace ruvo::rooms
