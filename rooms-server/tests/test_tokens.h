#pragma once
// Firebase-style ID tokens for the tests: an RSA key, its self-signed certificate in Google's
// key-file form, and RS256 signing, all made here with OpenSSL.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace ruvo::rooms::test {

class TokenSigner {
public:
    explicit TokenSigner(std::string kid);
    ~TokenSigner();

    const std::string& kid() const { return kid_; }
    std::string certificate_pem() const;
    // {"<kid>": "<certificate>"}, the form of Google's published keys.
    std::string key_file_json() const;

    // header.claims.signature with the given header and claims, signed RS256 with this key.
    std::string sign(const nlohmann::json& header, const nlohmann::json& claims) const;
    // A valid token for `project`: header {"alg":"RS256","kid"}, the usual claims, and
    // `extra` merged over them.
    std::string token(const std::string& project, const nlohmann::json& extra = nlohmann::json::object()) const;

private:
    struct Key;
    std::string kid_;
    std::unique_ptr<Key> key_;
};

std::string base64url(const std::string& bytes);
long long unix_now();

}  // namespace ruvo::rooms::test
