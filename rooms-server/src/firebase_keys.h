#pragma once
// Public keys that sign Firebase ID tokens, as Google publishes them: a JSON object mapping
// each key id to a PEM x509 certificate.

#include "common/result.h"

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <string>

namespace ruvo::rooms {

struct PublicKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::shared_ptr<EVP_PKEY>;
using KeySet = std::map<std::string, PublicKey>;

// Reads the keys out of the certificates; fails when the text is not such an object or a
// certificate does not parse.
Result<KeySet> parse_x509_key_set(const std::string& json_text);
Result<KeySet> load_x509_key_file(const std::string& path);

}  // namespace ruvo::rooms
