/*
 * Turns an "Authorization" header value into a user identity or a refusal. identify requires the
 * "Bearer " scheme in any letter case, then hands "dev:" credentials to from_dev_credential,
 * honoured only when dev mode is on, and everything else to from_id_token. A token is split into
 * three base64url parts, its header and claims parsed as JSON, and either its RS256 signature
 * checked with the key named by "kid" or, in emulator mode only, an unsigned "none" token let
 * through. find_key reloads the key file when an unknown key id appears, no more often than
 * keys_recheck, swapping the whole key set under a mutex. Audience, issuer, times within the clock
 * skew, and subject are then checked before a name is derived.
 */
#include "auth.h"

#include "social/limits.h"
#include "text.h"
#include "wall_clock.h"

#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>

namespace ruvo::rooms {

namespace {

using nlohmann::json;

// Development users are "dev-" + their uid; no Firebase subject may take that form.
constexpr std::string_view kDevUidPrefix = "dev-";

// A display name from a credential, held to the rules of the names people edit themselves.
std::string display_name(std::string_view raw) {
    return shown_text(valid_utf8(raw), social::kMaxNameChars);
}

// Casts to unsigned char before tolower, so bytes above 127 stay defined; "bearer x" matches the
// prefix "Bearer ".
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Strict base64url without padding, as JWTs use it.
std::optional<std::string> base64url_decode(std::string_view in) {
    // Built once: each of the 64 alphabet characters maps to its index and every other byte to -1,
    // so '=', '+', '/' and whitespace are refused.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
        }
        return t;
    }();
    // A remainder of 1 leaves 6 bits, less than one byte, which no encoding produces; remainders 2
    // and 3 yield 1 and 2 final bytes.
    if (in.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(in.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    // Gathers 6 bits per character and emits a byte whenever 8 are held; a leftover under 8 bits
    // is dropped. "QQ": Q is 16, buffer 16<<6|16 = 1040 with 12 bits, byte (1040>>4)&0xFF = 65, 4
    // bits dropped.
    for (const char c : in) {
        const int v = table[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

// The context is freed on every return; the result is true only when EVP_DigestVerify reports 1
// for the SHA-256 digest of signed_part.
bool verify_rs256(EVP_PKEY* key, std::string_view signed_part, std::string_view signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
}

bool is_ident_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

}  // namespace

// Starts from the keys given in the options; with a key file it records the file's write time and
// the check time, so the first reread waits at least keys_recheck.
Authenticator::Authenticator(AuthOptions options)
    : options_(std::move(options)), keys_(std::make_shared<const KeySet>(options_.keys)) {
    if (!options_.keys_file.empty()) {
        std::error_code ec;
        keys_written_ = std::filesystem::last_write_time(options_.keys_file, ec);
        keys_checked_ = std::chrono::steady_clock::now();
    }
}

// A known key id is answered at once. Otherwise, with recheck 10s, a miss 3s after the last check
// returns null without touching the disk; later misses reread the file only if its write time
// changed.
PublicKey Authenticator::find_key(const std::string& kid) const {
    std::lock_guard lock(keys_mutex_);
    if (const auto it = keys_->find(kid); it != keys_->end()) return it->second;
    const auto now = std::chrono::steady_clock::now();
    if (options_.keys_file.empty() || now - keys_checked_ < options_.keys_recheck) return nullptr;
    keys_checked_ = now;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(options_.keys_file, ec);
    if (ec || written == keys_written_) return nullptr;
    auto fresh = load_x509_key_file(options_.keys_file);
    // A file caught half-written does not parse; the next check reads it again.
    if (!fresh) return nullptr;
    // The write time is recorded only after a successful parse, so a file that failed to parse is
    // read again at the next check.
    keys_written_ = written;
    keys_ = std::make_shared<const KeySet>(std::move(fresh).value());
    const auto it = keys_->find(kid);
    return it == keys_->end() ? nullptr : it->second;
}

std::optional<Identity> Authenticator::identify(std::string_view authorization) const {
    constexpr std::string_view kScheme = "Bearer ";
    if (!starts_with_ignoring_case(authorization, kScheme)) return std::nullopt;
    const std::string_view credential = trim(authorization.substr(kScheme.size()));
    if (credential.starts_with("dev:")) return from_dev_credential(credential);
    return from_id_token(credential);
}

// "dev:abc:Ana" gives uid "dev-abc" and name "Ana"; "dev:abc" gives name "Dev"; the name is
// everything after the first colon. The uid limit leaves room for the four-byte prefix.
std::optional<Identity> Authenticator::from_dev_credential(std::string_view credential) const {
    if (!options_.dev) return std::nullopt;
    credential.remove_prefix(4);
    const auto colon = credential.find(':');
    const std::string_view uid = credential.substr(0, colon);
    const std::string_view name =
        colon == std::string_view::npos ? std::string_view("Dev") : credential.substr(colon + 1);
    if (uid.empty() || uid.size() > social::kMaxUidBytes - 4) return std::nullopt;
    for (const char c : uid) {
        if (!is_ident_char(c)) return std::nullopt;
    }
    return Identity{std::string(kDevUidPrefix) + std::string(uid), display_name(name)};
}

std::optional<Identity> Authenticator::from_id_token(std::string_view token) const {
    const auto dot1 = token.find('.');
    if (dot1 == std::string_view::npos) return std::nullopt;
    const auto dot2 = token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto header_text = base64url_decode(token.substr(0, dot1));
    const auto claims_text = base64url_decode(token.substr(dot1 + 1, dot2 - dot1 - 1));
    const auto signature = base64url_decode(token.substr(dot2 + 1));
    if (!header_text || !claims_text || !signature) return std::nullopt;
    const json header = json::parse(*header_text, nullptr, false);
    const json claims = json::parse(*claims_text, nullptr, false);
    if (!header.is_object() || !claims.is_object()) return std::nullopt;

    const auto alg = header.find("alg");
    if (alg == header.end() || !alg->is_string()) return std::nullopt;
    if (*alg == "RS256") {
        const auto kid = header.find("kid");
        if (kid == header.end() || !kid->is_string()) return std::nullopt;
        const PublicKey key = find_key(kid->get<std::string>());
        // The signature covers the header and claims exactly as sent, the token up to its second
        // dot.
        if (!key || !verify_rs256(key.get(), token.substr(0, dot2), *signature)) return std::nullopt;
    } else if (!(*alg == "none" && options_.emulator)) {
        return std::nullopt;
    }

    if (options_.project_id.empty()) return std::nullopt;
    const auto text_claim = [&](const char* name) -> std::string {
        const auto it = claims.find(name);
        return it != claims.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // Numbers are read as doubles and kept only inside ±1e15, so the cast to int64 is defined; NaN
    // fails the comparison and is refused.
    const auto time_claim = [&](const char* name) -> std::optional<std::int64_t> {
        const auto it = claims.find(name);
        if (it == claims.end() || !it->is_number()) return std::nullopt;
        const double seconds = it->get<double>();
        if (!(seconds > -1e15 && seconds < 1e15)) return std::nullopt;
        return static_cast<std::int64_t>(seconds);
    };
    if (text_claim("aud") != options_.project_id) return std::nullopt;
    if (text_claim("iss") != "https://securetoken.google.com/" + options_.project_id) {
        return std::nullopt;
    }
    const std::int64_t now = wall_now_ms() / 1000;
    const std::int64_t skew = options_.clock_skew.count();
    const auto exp = time_claim("exp");
    const auto iat = time_claim("iat");
    // With skew 60 and now 1000, exp 940 is refused (1000 ≤ 1000) and exp 941 accepted; iat above
    // 1060 is refused.
    if (!exp || !iat || *exp + skew <= now || *iat - skew > now) return std::nullopt;
    if (const auto auth_time = time_claim("auth_time"); auth_time && *auth_time - skew > now) {
        return std::nullopt;
    }
    const std::string sub = text_claim("sub");
    // Refusing the "dev-" prefix keeps token subjects from naming a development user.
    if (sub.empty() || sub.size() > social::kMaxUidBytes || sub.starts_with(kDevUidPrefix)) return std::nullopt;
    return Identity{sub, display_name(text_claim("name"))};
}

}  // namespace ruvo::rooms
