// Bearer credentials over real HTTP: Firebase ID tokens checked against the project's
// certificates, development credentials, and the emulator's unsigned tokens.

#include "firebase_keys.h"
#include "test_client.h"
#include "test_server.h"
#include "test_tokens.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ruvo::rooms::test {
namespace {

using nlohmann::json;

// The audience and issuer suffix every token here is signed for.
const std::string project = "ruvo-test";

// One static signer, so every test's key file and tokens share the same key with id "key-1".
const TokenSigner& signer() {
    static const TokenSigner s("key-1");
    return s;
}

// Writes the signer's certificates to a key file and loads them back, so the server checks tokens
// against that file's keys.
ServerOptions firebase_options(const TempDir& dir, bool dev = false, bool emulator = false) {
    const std::string path = dir.file("keys.json");
    std::ofstream(path) << signer().key_file_json();
    auto keys = load_x509_key_file(path);
    // A load failure is reported but the server still starts, with an empty key set that refuses
    // every signed token.
    EXPECT_TRUE(keys) << keys.error();
    ServerOptions options = TestServer::dev_options();
    options.auth.dev = dev;
    options.auth.emulator = emulator;
    options.auth.project_id = project;
    options.auth.keys = keys ? std::move(keys).value() : KeySet{};
    return options;
}

// An empty authorization sends no header at all, the "" case below.
unsigned status_with(unsigned short port, const std::string& authorization) {
    Headers headers;
    if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
    return request(port, "GET", "/v1/rooms/public?q=", headers).status;
}

std::string unsigned_token(const json& header, const json& claims) {
    // A token of header and claims with an empty signature part.
    return base64url(header.dump()) + "." + base64url(claims.dump()) + ".";
}

TEST(Authentication, ChecksEveryPartOfAnIdToken) {
    TempDir dir;
    TestServer server(firebase_options(dir));
    // Same key id as the real signer but another key, so only the signature can expose it.
    const TokenSigner stranger("key-1");  // same key id, different key
    const long long now = unix_now();
    const std::string good = signer().token(project);
    std::string tampered = good;
    // Flips one bit in a character of the payload part, so the signature no longer matches.
    tampered[tampered.find('.') + 5] ^= 1;

    // Each entry pairs an Authorization value with the expected status; the scheme name is
    // accepted in either case.
    const std::pair<std::string, unsigned> cases[] = {
        {"Bearer " + good, 200},
        {"bearer " + good, 200},
        {"Bearer " + signer().token(project, {{"exp", now - 30}}), 200},  // within the skew
        {"Bearer " + signer().token(project, {{"exp", now - 3600}, {"iat", now - 7200}}), 401},
        {"Bearer " + signer().token(project, {{"iat", now + 600}}), 401},
        {"Bearer " + signer().token(project, {{"auth_time", now + 600}}), 401},
        {"Bearer " + signer().token(project, {{"aud", "other-project"}}), 401},
        {"Bearer " + signer().token(project, {{"iss", "https://securetoken.google.com/other"}}), 401},
        {"Bearer " + signer().token(project, {{"sub", ""}}), 401},
        {"Bearer " + signer().token(project, {{"exp", nullptr}}), 401},
        {"Bearer " + signer().token(project, {{"exp", "9999999999"}}), 401},
        {"Bearer " + stranger.token(project), 401},
        {"Bearer " + signer().sign({{"alg", "RS256"}, {"kid", "key-2"}}, {{"sub", "x"}}), 401},
        {"Bearer " + tampered, 401},
        {"Bearer " + unsigned_token({{"alg", "none"}}, {{"iss", "https://securetoken.google.com/" + project},
                                                        {"aud", project},
                                                        {"iat", now},
                                                        {"exp", now + 3600},
                                                        {"sub", "intruder"}}),
         401},
        {"Bearer " + signer().sign({{"alg", "HS256"}, {"kid", "key-1"}}, {{"sub", "x"}}), 401},
        {"Bearer dev:ana:Ana", 401},  // development credentials need development mode
        {"Bearer not.a.token", 401},
        {"Bearer ", 401},
        {"Basic " + good, 401},
        {"", 401},
    };
    for (const auto& [authorization, status] : cases) {
        EXPECT_EQ(status_with(server.port(), authorization), status) << authorization;
    }
    const auto refusal = request(server.port(), "GET", "/v1/rooms/public", bearer("dev:ana:Ana"));
    // The refusal body must name the failure as unauthenticated.
    EXPECT_EQ(refusal.json(), (json{{"error", "unauthenticated"}}));
}

TEST(Authentication, CreatesTheUserOnFirstSightNamedFromTheToken) {
    TempDir dir;
    TestServer server(firebase_options(dir));
    EXPECT_FALSE(server.storage().find_user("firebase-user-1"));
    ASSERT_EQ(status_with(server.port(), "Bearer " + signer().token(project)), 200u);
    // Created on first sight, named by the signer's default token.
    EXPECT_EQ(server.storage().find_user("firebase-user-1")->name, "Bia");
    ASSERT_EQ(status_with(server.port(), "Bearer " + signer().token(project, {{"name", "Renamed"}})), 200u);
    // A later token with another name leaves the stored name unchanged.
    EXPECT_EQ(server.storage().find_user("firebase-user-1")->name, "Bia");
}

TEST(Authentication, DevelopmentCredentialsNameADevUser) {
    TestServer server;  // development mode
    // A dev credential with no name part is stored as "Dev" and an empty name stays empty; an
    // empty uid, or one with a space or slash, is refused.
    const std::pair<std::string, unsigned> cases[] = {
        {"Bearer dev:ana:Ana Maria", 200}, {"Bearer dev:bia", 200},     {"Bearer dev:cai:", 200},
        {"Bearer dev::Nobody", 401},       {"Bearer dev:a b:Ana", 401}, {"Bearer dev:a/b:Ana", 401},
    };
    for (const auto& [authorization, status] : cases) {
        EXPECT_EQ(status_with(server.port(), authorization), status) << authorization;
    }
    EXPECT_EQ(server.storage().find_user("dev-ana")->name, "Ana Maria");
    // dev:bia gave no name part.
    EXPECT_EQ(server.storage().find_user("dev-bia")->name, "Dev");
    EXPECT_EQ(server.storage().find_user("dev-cai")->name, "");
}

// Names from credentials are bounded and cleaned as the profile's own names are: valid UTF-8,
// no control or text-direction characters, trimmed, at most 40 characters.
TEST(Authentication, NamesFromCredentialsAreCutAndCleaned) {
    TempDir dir;
    TestServer server(firebase_options(dir, true));
    // 8000 continuation bytes after "a"; the stored name keeps only "a".
    const std::string many_accents = "a" + std::string(8000, '\x80');  // one character by its lead bytes
    // 39 ASCII characters plus two two-byte characters make 41 characters, one over the limit of
    // 40.
    const std::string name_41 = std::string(39, 'x') + "\xC3\xA9\xC3\xA9";
    struct Case {
        std::string authorization;
        std::string uid;
        std::string stored;
    };
    const Case cases[] = {
        {"Bearer dev:long:" + many_accents, "dev-long", "a"},
        {"Bearer dev:cut:" + name_41, "dev-cut", std::string(39, 'x') + "\xC3\xA9"},
        {"Bearer dev:odd: Ana \xE2\x80\xAE"
         "Bia\xE2\x81\xA6",
         "dev-odd", "Ana Bia"},
        {"Bearer " + signer().token(project, {{"sub", "fb-long"}, {"name", name_41}}), "fb-long",
         std::string(39, 'x') + "\xC3\xA9"},
        {"Bearer " +
             signer().token(project, {{"sub", "fb-odd"}, {"name", std::string(" Ana\0\x01\x7f\xE2\x80\xAE ", 11)}}),
         "fb-odd", "Ana"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(status_with(server.port(), c.authorization), 200u) << c.uid;
        const auto user = server.storage().find_user(c.uid);
        ASSERT_TRUE(user) << c.uid;
        EXPECT_EQ(user->name, c.stored) << c.uid;
    }
}

// Development credentials name users "dev-" + uid. A Firebase subject of that form would be the
// same account as a development credential, when both are accepted: it is refused.
TEST(Authentication, DevelopmentAndFirebaseUsersNeverShareAnId) {
    TempDir dir;
    TestServer server(firebase_options(dir, true));
    const std::pair<std::string, unsigned> cases[] = {
        {"Bearer dev:alice:Alice", 200},
        {"Bearer " + signer().token(project, {{"sub", "dev-alice"}}), 401},
        {"Bearer " + signer().token(project, {{"sub", "dev-bob"}}), 401},
        {"Bearer " + signer().token(project, {{"sub", "alice"}}), 200},
        {"Bearer " + signer().token(project, {{"sub", "developer"}}), 200},
    };
    for (const auto& [authorization, status] : cases) {
        EXPECT_EQ(status_with(server.port(), authorization), status) << authorization.substr(0, 40);
    }
    EXPECT_FALSE(server.storage().find_user("dev-bob"));
    EXPECT_TRUE(server.storage().find_user("alice"));
}

TEST(Authentication, UnsignedEmulatorTokensOnlyWithTheEmulatorSwitch) {
    const long long now = unix_now();
    const std::string token =
        unsigned_token({{"alg", "none"}, {"typ", "JWT"}}, {{"iss", "https://securetoken.google.com/" + project},
                                                           {"aud", project},
                                                           {"iat", now},
                                                           {"exp", now + 3600},
                                                           {"sub", "emulated"},
                                                           {"name", "Emu"}});
    TempDir dir;
    // Emulator switch on, development off; properly signed tokens must still pass alongside the
    // unsigned one.
    TestServer emulated(firebase_options(dir, false, true));
    EXPECT_EQ(status_with(emulated.port(), "Bearer " + token), 200u);
    EXPECT_EQ(emulated.storage().find_user("emulated")->name, "Emu");
    EXPECT_EQ(status_with(emulated.port(), "Bearer " + signer().token(project)), 200u);
}

TEST(Authentication, PicksUpRotatedKeysFromTheKeyFile) {
    TempDir dir;
    ServerOptions options = firebase_options(dir);
    options.auth.keys_file = dir.file("keys.json");
    // A zero recheck interval lets the very next request notice the rewritten key file.
    options.auth.keys_recheck = std::chrono::milliseconds(0);
    TestServer server(options);
    const TokenSigner next("key-2");
    const std::string token = "Bearer " + next.token(project);
    // key-2 is not in the file yet, so its token is refused.
    EXPECT_EQ(status_with(server.port(), token), 401u);

    json both = json::parse(signer().key_file_json());
    // The merged file holds both certificates, so old and new tokens both pass afterwards.
    both.update(json::parse(next.key_file_json()));
    std::ofstream(options.auth.keys_file) << both.dump();
    // Make the change visible even on file systems with coarse timestamps.
    std::filesystem::last_write_time(
        options.auth.keys_file, std::filesystem::last_write_time(options.auth.keys_file) + std::chrono::seconds(2));
    EXPECT_EQ(status_with(server.port(), token), 200u);
    EXPECT_EQ(status_with(server.port(), "Bearer " + signer().token(project)), 200u);
}

TEST(FirebaseKeys, RefusesFilesThatAreNotCertificatesByKeyId) {
    EXPECT_TRUE(parse_x509_key_set(signer().key_file_json()));
    // Empty text, a non-object, a non-string value and a bare certificate header must all be
    // refused with a message.
    for (const std::string text : {"", "[]", R"({"k": 5})", R"({"k": "-----BEGIN CERTIFICATE-----"})"}) {
        const auto keys = parse_x509_key_set(text);
        ASSERT_FALSE(keys) << text;
        EXPECT_FALSE(keys.error().empty());
    }
    // A missing file is refused too.
    EXPECT_FALSE(load_x509_key_file("/nonexistent/keys.json"));
}

}  // namespace
}  // namespace ruvo::rooms::test
