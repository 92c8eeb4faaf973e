/*
 * Keeps one session secret in the desktop Secret Service through libsecret's asynchronous calls,
 * made to behave as bounded blocking ones. Each of read, write and remove hands its start call to
 * run_bounded, which runs a private main context until on_done stores the result in a shared
 * Pending or the timer fires. The method then finishes the call from that result. A Pending shared
 * between the caller and the callback outlives whichever side lets go first.
 */
#include "shell/secret_store.h"

#include <libsecret/secret.h>

#include <functional>
#include <memory>
#include <string>

#include "core/utf8.h"

namespace ruvo::gtk {
namespace {

const SecretSchema* session_schema() {
    // A generic schema with two string attributes; SECRET_SCHEMA_DONT_MATCH_NAME lets lookups find
    // entries by attributes alone, whatever schema name they were stored under.
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr const char* kLabel = "ruvo";

// One asynchronous call's end, shared with its callback: a call abandoned at the bound may
// still finish later, after the caller has gone.
struct Pending {
    GAsyncResult* result = nullptr;
    ~Pending() {
        if (result) g_object_unref(result);
    }
};

void on_done(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
    (*pending)->result = G_ASYNC_RESULT(g_object_ref(result));
    delete pending;
}

// Starts a call on a main context of this thread's own and runs that context until the call
// ends or the bound passes; then cancels it. The result is null when the call did not end.
gboolean expire(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

std::shared_ptr<Pending> run_bounded(const Start& start, std::chrono::milliseconds bound) {
    GMainContext* context = g_main_context_new();
    // Made thread-default so the asynchronous call dispatches its callback on this context and not
    // on the application's main loop.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    auto pending = std::make_shared<Pending>();
    start(cancellable, on_done, new std::shared_ptr<Pending>(pending));

    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(timer, expire, &expired, nullptr);
    g_source_attach(timer, context);
    while (!pending->result && !expired) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    if (!pending->result) {
        g_cancellable_cancel(cancellable);
        // Let a call that honours cancellation end; one stuck on a prompt is abandoned.
        for (int i = 0; i < 10 && !pending->result && g_main_context_iteration(context, FALSE); ++i) {
        }
    }
    g_object_unref(cancellable);
    // Popped in the reverse order of the push, before the context is released.
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return pending;
}

// Takes ownership of `error` and frees it; a null error leaves only the prefix and `what`.
std::string failure_text(GError* error, const char* what) {
    std::string text = std::string("credential store: ") + what;
    if (error) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    return text;
}

std::string timed_out(std::chrono::milliseconds bound) {
    return "credential store: no answer within " + std::to_string(bound.count()) + " ms (locked?)";
}

}  // namespace

Result<std::string> SecretServiceStore::read() {
    auto pending = run_bounded(
        [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_lookup(session_schema(), cancellable, done, data, "service", kCredentialService.data(),
                                   "account", kCredentialAccount.data(), nullptr);
        },
        bound_);
    if (!pending->result) return Result<std::string>::failure(timed_out(bound_));
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(pending->result, &error);
    // A null secret with no error means the lookup matched nothing, reported as "no entry".
    if (!secret) return Result<std::string>::failure(failure_text(error, error ? "cannot read" : "no entry"));
    std::string text(secret);
    secret_password_free(secret);
    if (!is_valid_utf8(text)) return Result<std::string>::failure("credential store: the entry is not text");
    return text;
}

Result<bool> SecretServiceStore::write(std::string_view secret) {
    const std::string text(secret);
    auto pending = run_bounded(
        [&text](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            // `text` is captured by reference; the start runs synchronously inside run_bounded
            // while `text` is still alive.
            secret_password_store(session_schema(), SECRET_COLLECTION_DEFAULT, kLabel, text.c_str(), cancellable, done,
                                  data, "service", kCredentialService.data(), "account", kCredentialAccount.data(),
                                  nullptr);
        },
        bound_);
    if (!pending->result) return Result<bool>::failure(timed_out(bound_));
    GError* error = nullptr;
    if (!secret_password_store_finish(pending->result, &error)) {
        return Result<bool>::failure(failure_text(error, "cannot write"));
    }
    return true;
}

Result<bool> SecretServiceStore::remove() {
    auto pending = run_bounded(
        [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_password_clear(session_schema(), cancellable, done, data, "service", kCredentialService.data(),
                                  "account", kCredentialAccount.data(), nullptr);
        },
        bound_);
    if (!pending->result) return Result<bool>::failure(timed_out(bound_));
    GError* error = nullptr;
    // A false result without an error means nothing matched the attributes.
    if (!secret_password_clear_finish(pending->result, &error)) {
        return Result<bool>::failure(failure_text(error, error ? "cannot delete" : "no entry"));
    }
    return true;
}

}  // namespace ruvo::gtk
