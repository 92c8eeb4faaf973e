// Against the real Secret Service of a gnome-keyring (run through with-keyring.sh).
#include "shell/secret_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "core/auth/session.h"
#include "core/startup.h"
#include "core/testing/fixed_env.h"
#include "core/testing/session_waits.h"
#include "shell/testing/process.h"

namespace ruvo::gtk {
namespace {

using namespace std::chrono_literals;

class SecretServiceStoreTest : public ::testing::Test {
protected:
    std::shared_ptr<SecretServiceStore> store = std::make_shared<SecretServiceStore>();
    void SetUp() override {
        ASSERT_NE(std::getenv("RUVO_KEYRING_SESSION"), nullptr) << "run through with-keyring.sh";
        (void)store->remove();
    }

    // Locks the default collection as the user's desktop would; the keyring stays locked
    // for the rest of the run, so the test that does this comes last.
    static void lock_keyring() {
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
        ASSERT_NE(service, nullptr);
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, nullptr);
        ASSERT_NE(collection, nullptr);
        GList* objects = g_list_append(nullptr, collection);
        EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr), 1);
        g_list_free(objects);
        g_object_unref(collection);
        g_object_unref(service);
    }
};

TEST_F(SecretServiceStoreTest, SavesReloadsAndClears) {
    EXPECT_FALSE(store->read());
    const std::string text = stored_text({"refresh-é\"\\", "u1", "Ana"});
    ASSERT_TRUE(store->write(text)) << store->write(text).error();
    EXPECT_EQ(store->read().value(), text);
    ASSERT_TRUE(store->write(stored_text({"r2", "u1", "Ana"})));
    EXPECT_EQ(store->read().value(), stored_text({"r2", "u1", "Ana"}));
    // Another store object, as after a restart, finds the same entry.
    EXPECT_EQ(SecretServiceStore().read().value(), stored_text({"r2", "u1", "Ana"}));

    auto state =
        start_app_state(testing::fixed_env({}), deployment::kBackendConfig, deployment::kRoomsUrl, store).value();
    EXPECT_EQ(testing::wait_current_user(*state), (Me{"u1", "Ana", false}));
    testing::wait_clear_session(*state);
    EXPECT_FALSE(store->read());
    EXPECT_FALSE(store->remove());  // nothing left to delete
}

TEST_F(SecretServiceStoreTest, AnInvalidStoredTextStartsSignedOutAndStays) {
    ASSERT_TRUE(store->write(R"({"refresh_token":"r","uid":"u","uid":"v","name":"n"})"));
    auto state =
        start_app_state(testing::fixed_env({}), deployment::kBackendConfig, deployment::kRoomsUrl, store).value();
    EXPECT_FALSE(testing::wait_current_user(*state));
    EXPECT_EQ(store->read().value(), R"({"refresh_token":"r","uid":"u","uid":"v","name":"n"})");
}

// Programs that the bus starts from now on (the keyring's password prompt) show on `display`.
void show_activated_programs_on(const std::string& display) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    GVariantBuilder variables;
    g_variant_builder_init(&variables, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&variables, "{ss}", "DISPLAY", display.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment",
        g_variant_new("(a{ss})", &variables), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    EXPECT_NE(reply, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
}

TEST_F(SecretServiceStoreTest, ALockedKeyringFailsWithinTheBound) {
    ASSERT_TRUE(store->write(stored_text({"r", "u", "n"})));
    // With a display the keyring asks for its password in a window that nobody answers.
    testing::VirtualDisplay display(false);
    ASSERT_FALSE(display.name().empty());
    show_activated_programs_on(display.name());
    lock_keyring();
    SecretServiceStore bounded(1500ms);
    for (const auto& call : std::initializer_list<std::function<bool()>>{
             [&] {
                 return bounded.write(stored_text({"r2", "u", "n"})).ok();
             },
             [&] { return bounded.read().ok(); },
         }) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(call());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms + 1s);
    }
}

}  // namespace
}  // namespace ruvo::gtk
