/*
 * Builds test ID tokens with OpenSSL. The constructor makes a 2048-bit RSA key and a self-signed
 * certificate for it. certificate_pem and key_file_json publish that certificate under the kid,
 * which a verifier looks up from the kid in the token header. sign base64url-encodes header and
 * claims, signs their dot-joined text with RSA over SHA-256, and appends the encoded signature.
 * token fills in claims relative to the current time before calling sign.
 */
#include "test_tokens.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <chrono>
#include <stdexcept>

namespace ruvo::rooms::test {

// Owns the two OpenSSL handles. Because key_ is fully built before the constructor body runs, this
// destructor also runs when that body throws; both free calls accept null.
struct TokenSigner::Key {
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    ~Key() {
        X509_free(cert);
        EVP_PKEY_free(pkey);
    }
};

TokenSigner::TokenSigner(std::string kid) : kid_(std::move(kid)), key_(new Key) {
    key_->pkey = EVP_RSA_gen(2048);
    if (!key_->pkey) throw std::runtime_error("RSA key generation failed");
    key_->cert = X509_new();
    // Version value 2 means an X.509 v3 certificate, because the field counts from zero.
    X509_set_version(key_->cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(key_->cert), 1);
    // The certificate is valid from an hour ago until a day from now, so it is valid for the whole
    // test run.
    X509_gmtime_adj(X509_getm_notBefore(key_->cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(key_->cert), 24 * 3600);
    X509_set_pubkey(key_->cert, key_->pkey);
    X509_NAME* name = X509_get_subject_name(key_->cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("securetoken.test"), -1,
                               -1, 0);
    // Setting the issuer to the subject makes the certificate self-signed with its own key.
    X509_set_issuer_name(key_->cert, name);
    if (X509_sign(key_->cert, key_->pkey, EVP_sha256()) == 0) {
        throw std::runtime_error("certificate signing failed");
    }
}

TokenSigner::~TokenSigner() = default;

std::string TokenSigner::certificate_pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, key_->cert);
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into pem before
    // BIO_free releases it.
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

std::string TokenSigner::key_file_json() const {
    // For kid "k1" the result is {"k1":"-----BEGIN CERTIFICATE-----..."}, with the whole PEM text
    // as a JSON string.
    return nlohmann::json{{kid_, certificate_pem()}}.dump();
}

std::string TokenSigner::sign(const nlohmann::json& header, const nlohmann::json& claims) const {
    const std::string signed_part = base64url(header.dump()) + "." + base64url(claims.dump());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t size = 0;
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_->pkey);
    // The first call, with a null output, only reports the signature length. The second call fills
    // the buffer, and resize keeps the length it actually wrote.
    EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
    std::string signature(size, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size,
                   reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size());
    EVP_MD_CTX_free(ctx);
    signature.resize(size);
    return signed_part + "." + base64url(signature);
}

std::string TokenSigner::token(const std::string& project, const nlohmann::json& extra) const {
    // Times are offsets from now: signed in a minute ago, issued ten seconds ago, expiring in an
    // hour. This makes the token valid at once, well clear of any time limit.
    const long long now = unix_now();
    nlohmann::json claims = {{"iss", "https://securetoken.google.com/" + project},
                             {"aud", project},
                             {"auth_time", now - 60},
                             {"iat", now - 10},
                             {"exp", now + 3600},
                             {"sub", "firebase-user-1"},
                             {"name", "Bia"}};
    // update replaces any claim named in extra, so a test can pass {"exp": now - 1} to get an
    // expired token. An extra that is not an object is ignored.
    if (extra.is_object()) claims.update(extra);
    return sign({{"alg", "RS256"}, {"kid", kid_}, {"typ", "JWT"}}, claims);
}

// Feeds bytes into a bit buffer and emits one character for every six bits, with no padding. "abc"
// is 24 bits and gives four characters, YWJj. A lone "a" gives Y from its top six bits, then its
// last two bits shifted left by four give Q, so the result is "YQ". Older bits overflow the top of
// buffer, but only the low six bits after each shift are read.
std::string base64url(const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3F];
        }
    }
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

// Seconds since the Unix epoch, the unit used by JWT time claims.
long long unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace ruvo::rooms::test
