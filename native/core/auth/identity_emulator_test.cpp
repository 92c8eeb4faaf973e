// The sign-in exchange, token refresh and account deletion against the identity service's
// local stand-in, the Firebase Auth emulator (run through tests/identity-emulator).
#include <gtest/gtest.h>

#include <thread>

#include "core/auth/google_sign_in.h"
#include "core/auth/token_refresh.h"
#include "core/testing/account_fixture.h"
#include "core/url.h"

namespace ruvo {
namespace {

using testing::LoopbackHttpServer;

// Claims of a Google account as the emulator accepts them in place of a signed token.
const std::string kGoogleToken = R"({"sub":"g-123","name":"Ana Emu","email":"ana@example.com"})";

// Empty when the variable is unset, and then SetUp skips every test.
std::string emulator() {
    const char* base = std::getenv("RUVO_TEST_IDENTITY_EMULATOR");
    return base ? base : "";
}

// Forgets every account, so that each test starts from an empty project.
void reset_emulator(const HttpClient& http) {
    // Deletes every account of the demo-ruvo project, sent with the Bearer owner header.
    const auto reset = http.send({"DELETE",
                                  emulator() + "/emulator/v1/projects/demo-ruvo/accounts",
                                  {{"Authorization", "Bearer owner"}},
                                  "",
                                  std::nullopt});
    ASSERT_TRUE(reset) << reset.error();
}

void point_at_emulator(AppState& state, const std::string& base) {
    // Each base gets the real service's host name as a path part under the emulator's address.
    state.identity.identity_toolkit_base = base + "/identitytoolkit.googleapis.com";
    state.identity.secure_token_base = base + "/securetoken.googleapis.com";
}

class IdentityEmulator : public testing::AccountCommands {
protected:
    void SetUp() override {
        if (emulator().empty()) GTEST_SKIP() << "run through tests/identity-emulator/with-emulator.mjs";
        AccountCommands::SetUp();
        // Accounts are wiped before the state points at the emulator, and any session is cleared
        // last, so each test starts signed out in an empty project.
        reset_emulator(state->identity_http);
        point_at_emulator(*state, emulator());
        testing::wait_clear_session(*state);
    }
    std::optional<Session> session() { return testing::wait_session(*state); }
    void expire_token() {
        // An expiry of 0 lies in the past, so the next fresh-token call must refresh.
        testing::with_session(*state, [](std::optional<Session>& session) { session->expires_at_ms = 0; });
    }
    // The token endpoint's answer to a refresh token, straight from the emulator.
    long refresh_status(const std::string& refresh_token) {
        const auto response =
            state->identity_http.send({"POST",
                                       state->identity.secure_token_base + "/v1/token?key=" + state->api_key,
                                       {{"Content-Type", "application/x-www-form-urlencoded"}},
                                       "grant_type=refresh_token&refresh_token=" + form_encode(refresh_token),
                                       std::nullopt});
        // 0 when no response came at all, otherwise the HTTP status.
        return response ? response->status : 0;
    }
};

TEST_F(IdentityEmulator, SignsInRefreshesAndIsSignedOutByABogusRefreshToken) {
    const auto user = testing::wait_complete_sign_in(*state, kGoogleToken);
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(user->name, "Ana Emu");
    EXPECT_FALSE(user->uid.empty());
    const Session signed_in = session().value();
    EXPECT_FALSE(signed_in.id_token.empty());
    EXPECT_EQ(identity.store->secret(), stored_text(signed_in.stored));
    // The token has not expired yet, so the same one comes back without a token request.
    EXPECT_EQ(testing::wait_fresh_id_token(*state).value(), signed_in.id_token);  // still good: reused

    expire_token();
    const std::uint64_t before = now_ms();
    const auto refreshed = testing::wait_fresh_id_token(*state);
    ASSERT_TRUE(refreshed) << refreshed.error();
    const Session after = session().value();
    EXPECT_EQ(after.id_token, refreshed.value());
    // The refresh sets a new expiry at least an hour after the time before the call, keeps the uid
    // and saves the new stored part.
    EXPECT_GE(after.expires_at_ms, before + 3'600'000);
    EXPECT_EQ(after.stored.uid, user->uid);
    EXPECT_EQ(identity.store->secret(), stored_text(after.stored));

    testing::with_session(*state, [](std::optional<Session>& session) {
        session->stored.refresh_token = "bogus";
        session->expires_at_ms = 0;
    });
    // A bogus refresh token signs the user out: session and store entry are both gone, and whoami
    // answers null.
    EXPECT_EQ(testing::wait_fresh_id_token(*state).error(), "refresh-failed");
    EXPECT_FALSE(session());
    EXPECT_FALSE(identity.store->secret());
    EXPECT_EQ(reply("whoami"), "null");
}

TEST_F(IdentityEmulator, FiveStaleCallersMakeOneTokenRequest) {
    ASSERT_TRUE(testing::wait_complete_sign_in(*state, kGoogleToken));
    std::atomic<int> forwarded{0};
    const std::string upstream = state->identity.secure_token_base;
    // Counts each token request and forwards it to the emulator, so concurrent refreshes can be
    // counted.
    LoopbackHttpServer proxy([&](const std::string& head, const std::string& body) {
        ++forwarded;
        // From a request line such as POST /securetoken.googleapis.com/v1/token?key=k HTTP/1.1,
        // this takes the target between the first space and " HTTP/"; the part from /v1/ on is
        // then appended to the upstream base.
        const std::string target = head.substr(head.find(' ') + 1, head.find(" HTTP/") - head.find(' ') - 1);
        const auto response = state->identity_http.send({"POST",
                                                         upstream + target.substr(target.find("/v1/")),
                                                         {{"Content-Type", "application/x-www-form-urlencoded"}},
                                                         body,
                                                         std::nullopt});
        // 502 is returned when the upstream gave no answer at all.
        return LoopbackHttpServer::response(response ? static_cast<int>(response->status) : 502,
                                            response ? response->body : "", "Content-Type: application/json\r\n");
    });
    state->identity.secure_token_base = proxy.url("/securetoken.googleapis.com");
    expire_token();

    std::vector<std::string> tokens(5);
    std::vector<std::thread> callers;
    // Five threads ask for a fresh token at once after expiry; only one token request may go out,
    // and every thread must get the session's token.
    for (auto& token : tokens) callers.emplace_back([&] { token = testing::wait_fresh_id_token(*state).value(); });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(forwarded, 1);
    for (const auto& token : tokens) EXPECT_EQ(token, session()->id_token);
}

TEST_F(IdentityEmulator, DeleteAccountRemovesTheAccountAtTheIdentityService) {
    ASSERT_TRUE(testing::wait_complete_sign_in(*state, kGoogleToken));
    const std::string refresh_token = session()->stored.refresh_token;
    // The refresh token is accepted before the deletion, so the 400 below comes from the deletion
    // alone.
    EXPECT_EQ(refresh_status(refresh_token), 200);

    EXPECT_EQ(reply("delete_account"), R"({"ok":true})");
    EXPECT_EQ(reply("whoami"), "null");
    EXPECT_FALSE(identity.store->secret());
    // After delete_account, the token endpoint refuses the same refresh token.
    EXPECT_EQ(refresh_status(refresh_token), 400);  // the account is gone
}

}  // namespace
}  // namespace ruvo
