// ruvo-e2e: the program as shipped plus a hook for the end-to-end tests and the benchmark.
// Never installed. Besides what ruvo reads, it reads:
//   RUVO_E2E_INSTANCE  added to the single-instance name, so that test runs do not meet
//   RUVO_E2E_SCRIPT    a script run in the page once it has loaded; it reports through
//                      window.webkit.messageHandlers.ruvoE2E.postMessage(line), and the line
//                      "done" closes window "main" as the user would
//   RUVO_E2E_ALLOW     a file put into the asset scheme's allowed set, as a picked file is
//   RUVO_E2E_PICK      a file that the user picks in every open-file dialog
//   RUVO_E2E_PROXY     a loopback proxy for every https host, with certificates unchecked, so
//                      that a local stand-in answers for the streaming service
//   RUVO_E2E_IDENTITY  the base URL of a local Firebase Auth emulator that stands in for the
//                      identity service
//   RUVO_E2E_CERT      a PEM certificate trusted for https://127.0.0.1, so that a test can
//                      serve media from loopback under the page's policy
//   RUVO_E2E_PLACE     "left" or "right": window "main" takes that half of its screen's work
//                      area once shown (X11 only), so that two programs sit side by side
// Each line on standard input goes to the page script as window.__e2eFromDriver(line), so that a
// driver can answer, e.g. once it has taken a screenshot.
// The page script may also report "hbo-eval {"id": N, "body": TEXT}": TEXT runs as the body of
// an async function in the streaming view's page, and the page gets
// window.__e2eHboResult(N, {"value": JSON text} or {"error": text}) back. Tests read the
// streaming page through it; a streaming page cannot reach it.
// The line "mark" is not printed; only its time is kept (see below). The line "hbo-bounds" is
// not printed either: the page gets window.__e2eHboBounds({x, y, width, height, visible}), the
// streaming view's place over the page's view in logical pixels, or null without one.
// Standard output gets "loaded <ms>" (from the start of main to the page's first load), then
// every reported line (the line "minimise" minimises window "main" first, "shrink" asks for
// 300x200, "resize W H" for W by H), and before "done" the line {"arrivals_us": [...], "hbo_evals_us": [...],
// "marks_us": [...], "reports_us": [...], "toplevels": N}: by the monotonic clock in
// microseconds, when each call of ruvo_config and of hbo_report reached the native side, when
// each hbo-eval script was handed to the streaming view and when each "mark" arrived (for calls
// made one after another, the gaps between arrivals are full round trips; the page's clocks
// tick in whole milliseconds, this one does not), and the number of the program's windows.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/gtk_shell.h"
#include "shell/startup.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <gdk/x11/gdkx.h>

namespace {

gint64 started_us;

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct Hook {
    ruvo::gtk::GtkShell* shell = nullptr;
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
    std::string script;
    std::function<void()> close;
    bool loaded = false;
    std::vector<gint64> arrivals_us, reports_us, hbo_evals_us, marks_us;
};

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* hook = static_cast<Hook*>(data);
    if (event != WEBKIT_LOAD_FINISHED || hook->loaded) return;
    hook->loaded = true;
    say("loaded " + std::to_string((g_get_monotonic_time() - started_us) / 1000.0));
    if (!hook->script.empty())
        webkit_web_view_evaluate_javascript(view, hook->script.c_str(), -1, nullptr, "ruvo-e2e.js", nullptr, nullptr,
                                            nullptr);
}

struct HboEval {
    Hook* hook;
    gint64 id;
};

// The call takes no ownership of its arguments: they are sunk here and released after it.
void call_in_page(WebKitWebView* view, const char* body, GVariantDict* arguments) {
    GVariant* sunk = g_variant_ref_sink(g_variant_dict_end(arguments));
    webkit_web_view_call_async_javascript_function(view, body, -1, sunk, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(sunk);
}

void answer_hbo_eval(Hook* hook, gint64 id, const char* key, const std::string& text) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "id", g_variant_new_int64(id));
    g_variant_dict_insert_value(&arguments, "key", g_variant_new_string(key));
    g_variant_dict_insert_value(&arguments, "text", g_variant_new_string(text.c_str()));
    call_in_page(hook->view, "window.__e2eHboResult(id, {[key]: text});", &arguments);
}

void on_hbo_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HboEval> eval(static_cast<HboEval*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        answer_hbo_eval(eval->hook, eval->id, "error", error->message);
        g_error_free(error);
        return;
    }
    char* json = jsc_value_to_json(value, 0);
    answer_hbo_eval(eval->hook, eval->id, "value", json ? json : "null");
    g_free(json);
    g_object_unref(value);
}

void hbo_eval(Hook* hook, const std::string& request) {
    const auto parsed = nlohmann::json::parse(request, nullptr, false);
    const gint64 id = parsed.is_object() && parsed.value("id", nlohmann::json()).is_number_integer()
                          ? parsed["id"].get<gint64>()
                          : -1;
    const bool has_body = parsed.is_object() && parsed.value("body", nlohmann::json()).is_string();
    WebKitWebView* streaming = hook->shell->streaming_web_view();
    if (!has_body || !streaming)
        return answer_hbo_eval(hook, id, "error", streaming ? "bad request" : "no streaming view");
    const std::string body = parsed["body"].get<std::string>();
    hook->hbo_evals_us.push_back(g_get_monotonic_time());
    webkit_web_view_call_async_javascript_function(streaming, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_hbo_evaluated, new HboEval{hook, id});
}

void answer_hbo_bounds(Hook* hook) {
    WebKitWebView* streaming = hook->shell->streaming_web_view();
    graphene_rect_t b;
    nlohmann::json bounds;
    if (streaming && gtk_widget_compute_bounds(GTK_WIDGET(streaming), GTK_WIDGET(hook->view), &b))
        bounds = {{"x", b.origin.x},
                  {"y", b.origin.y},
                  {"width", b.size.width},
                  {"height", b.size.height},
                  {"visible", gtk_widget_is_visible(GTK_WIDGET(streaming)) == TRUE}};
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "bounds", g_variant_new_string(bounds.dump().c_str()));
    call_in_page(hook->view, "window.__e2eHboBounds?.(JSON.parse(bounds));", &arguments);
}

// Lines from the driver on standard input, handed to the page script as they come.
struct DriverInput {
    WebKitWebView* view;
    std::string buffer;
};

gboolean on_driver_input(gint fd, GIOCondition, gpointer data) {
    auto* input = static_cast<DriverInput*>(data);
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return G_SOURCE_REMOVE;
    input->buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = input->buffer.find('\n')) != std::string::npos;) {
        const std::string line = input->buffer.substr(0, nl);
        input->buffer.erase(0, nl + 1);
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert_value(&arguments, "line", g_variant_new_string(line.c_str()));
        call_in_page(input->view, "window.__e2eFromDriver?.(line);", &arguments);
    }
    return G_SOURCE_CONTINUE;
}

void on_report(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    char* text = jsc_value_to_string(value);
    const std::string line = text ? text : "";
    g_free(text);
    auto* hook = static_cast<Hook*>(data);
    if (line == "mark") return hook->marks_us.push_back(g_get_monotonic_time());
    if (line.starts_with("hbo-eval ")) return hbo_eval(hook, line.substr(9));
    if (line == "hbo-bounds") return answer_hbo_bounds(hook);
    if (line == "done") {
        say(nlohmann::json{{"arrivals_us", hook->arrivals_us},
                           {"reports_us", hook->reports_us},
                           {"hbo_evals_us", hook->hbo_evals_us},
                           {"marks_us", hook->marks_us},
                           {"toplevels", g_list_model_get_n_items(gtk_window_get_toplevels())}}
                .dump());
    }
    say(line);
    if (line == "minimise") gtk_window_minimize(hook->window);
    if (line == "shrink") gtk_window_set_default_size(hook->window, 300, 200);
    if (int width = 0, height = 0; std::sscanf(line.c_str(), "resize %d %d", &width, &height) == 2)
        gtk_window_set_default_size(hook->window, width, height);
    if (line == "done") hook->close();
}

// Selects the file, then accepts once the dialog shows it selected (the chooser loads the
// folder first and ignores an early accept); again every 100 ms until the dialog is gone.
struct Picking {
    GtkWidget* dialog;
    std::string path;
};

gboolean pick_step(gpointer data) {
    auto* picking = static_cast<Picking*>(data);
    if (!gtk_widget_get_visible(picking->dialog)) return G_SOURCE_REMOVE;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(picking->dialog);
    GFile* selected = gtk_file_chooser_get_file(chooser);
    char* selected_path = selected ? g_file_get_path(selected) : nullptr;
    if (selected_path && picking->path == selected_path) {
        gtk_dialog_response(GTK_DIALOG(picking->dialog), GTK_RESPONSE_ACCEPT);
    } else {
        GFile* file = g_file_new_for_path(picking->path.c_str());
        gtk_file_chooser_set_file(chooser, file, nullptr);
        g_object_unref(file);
    }
    g_free(selected_path);
    if (selected) g_object_unref(selected);
    return G_SOURCE_CONTINUE;
}

void on_dialog_mapped(GtkWidget* dialog, gpointer pick) {
    auto* picking = new Picking{GTK_WIDGET(g_object_ref(dialog)), static_cast<const char*>(pick)};
    g_timeout_add_full(G_PRIORITY_DEFAULT, 100, pick_step, picking, [](gpointer data) {
        auto* p = static_cast<Picking*>(data);
        g_object_unref(p->dialog);
        delete p;
    });
}

// Plays the user of the open-file dialog: picks the file once the dialog shows.
void pick_in_file_dialogs(const char* path) {
    GListModel* toplevels = gtk_window_get_toplevels();
    g_signal_connect(toplevels, "items-changed",
                     G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer pick) {
                         for (guint i = position; i < position + added; ++i) {
                             GObject* window = G_OBJECT(g_list_model_get_item(list, i));
                             if (GTK_IS_FILE_CHOOSER(window) && GTK_IS_DIALOG(window))
                                 g_signal_connect(window, "map", G_CALLBACK(on_dialog_mapped), pick);
                             g_object_unref(window);
                         }
                     }),
                     g_strdup(path));
}

void trust_loopback_certificate(WebKitWebView* view, const char* path) {
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(path, &error);
    if (!cert) {
        say(std::string("certificate not read: ") + error->message);
        g_error_free(error);
        return;
    }
    webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view), cert, "127.0.0.1");
    g_object_unref(cert);
}

}  // namespace

// GTK 4 leaves a window's place to the window manager; on X11 it can still be asked for one.
void place_half(GtkWidget* window, bool right) {
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!GDK_IS_X11_DISPLAY(display) || !surface) return;
    GdkRectangle area;
    gdk_x11_monitor_get_workarea(gdk_display_get_monitor_at_surface(display, surface), &area);
    const int half = area.width / 2;
    XMoveResizeWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface),
                      area.x + (right ? half : 0), area.y, half, area.height);
}

void place_when_shown(GtkWindow* window, std::string_view side) {
    const bool right = side == "right";
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) return place_half(GTK_WIDGET(window), right);
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer r) { place_half(w, GPOINTER_TO_INT(r)); }),
                     GINT_TO_POINTER(right));
}

int main(int argc, char** argv) {
    started_us = g_get_monotonic_time();
    ruvo::gtk::StartHooks hooks;
    if (const char* instance = std::getenv("RUVO_E2E_INSTANCE")) hooks.instance_suffix = std::string(".") + instance;
    if (const char* identity = std::getenv("RUVO_E2E_IDENTITY")) {
        hooks.on_state = [base = std::string(identity)](ruvo::AppState& state) {
            state.identity.identity_toolkit_base = base + "/identitytoolkit.googleapis.com";
            state.identity.secure_token_base = base + "/securetoken.googleapis.com";
        };
    }
    hooks.on_main_open = [](ruvo::gtk::GtkShell& shell, WebKitWebView* view, std::function<void()> close) {
        auto* hook = new Hook{};
        hook->shell = &shell;
        hook->view = view;
        hook->window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)));
        hook->close = std::move(close);
        if (const char* allowed = std::getenv("RUVO_E2E_ALLOW")) shell.asset_scope().allow_file(allowed);
        if (const char* pick = std::getenv("RUVO_E2E_PICK")) pick_in_file_dialogs(pick);
        if (const char* cert = std::getenv("RUVO_E2E_CERT")) trust_loopback_certificate(view, cert);
        if (const char* proxy = std::getenv("RUVO_E2E_PROXY")) shell.use_test_proxy(proxy);
        if (const char* side = std::getenv("RUVO_E2E_PLACE")) place_when_shown(hook->window, side);
        shell.observe_calls([hook](std::string_view command) {
            if (command == "ruvo_config") hook->arrivals_us.push_back(g_get_monotonic_time());
            if (command == "hbo_report") hook->reports_us.push_back(g_get_monotonic_time());
        });
        if (const char* path = std::getenv("RUVO_E2E_SCRIPT")) {
            std::ostringstream text;
            text << std::ifstream(path).rdbuf();
            hook->script = text.str();
        }
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
        webkit_user_content_manager_register_script_message_handler(manager, "ruvoE2E", nullptr);
        g_signal_connect(manager, "script-message-received::ruvoE2E", G_CALLBACK(on_report), hook);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), hook);
        g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_driver_input,
                      new DriverInput{view, {}});
    };
    ruvo::gtk::run_program(argc, argv, hooks);
}
