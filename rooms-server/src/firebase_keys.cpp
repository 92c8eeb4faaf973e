/*
 * Turns a JSON object that maps key ids to PEM certificates into a map from key id to the
 * certificate's RSA public key. The first bad entry fails the whole set. load_x509_key_file reads
 * a file and hands its text to the parser.
 */
#include "firebase_keys.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace ruvo::rooms {

namespace {

// Returns null when the PEM does not parse. The BIO and certificate are freed on return, while
// X509_get_pubkey's own key reference passes to the shared_ptr.
PublicKey key_of_certificate(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return nullptr;
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    if (!cert) return nullptr;
    return PublicKey(X509_get_pubkey(cert.get()), PublicKeyFree{});
}

}  // namespace

Result<KeySet> parse_x509_key_set(const std::string& json_text) {
    // With exceptions off, bad JSON yields a discarded value, which is not an object, so it fails
    // here; an empty object gives an empty set.
    const auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (!doc.is_object()) return Result<KeySet>::failure("the key file is not a JSON object");
    KeySet keys;
    for (const auto& [kid, pem] : doc.items()) {
        PublicKey key = pem.is_string() ? key_of_certificate(pem.get<std::string>()) : nullptr;
        if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
            return Result<KeySet>::failure("the key file's entry \"" + kid + "\" is not an RSA certificate");
        }
        keys.emplace(kid, std::move(key));
    }
    return keys;
}

Result<KeySet> load_x509_key_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<KeySet>::failure("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parse_x509_key_set(text.str());
}

}  // namespace ruvo::rooms
