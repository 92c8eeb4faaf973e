// bare-webview: the engine's floor for the desktop benchmark. One GTK 4 window of the program's
// size with one WebKitGTK 6 view that loads a trivial page from a custom scheme, nothing else.
// Prints "loaded <ms>" (from the start of main to the page's first load) and stays open until
// it is ended.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>

namespace {

gint64 started_us;
constexpr char kPage[] = "<!doctype html><html><head><title>bare</title></head><body><p>bare</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* body = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, body, sizeof kPage - 1, "text/html");
    g_object_unref(body);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    static bool loaded = false;
    if (event != WEBKIT_LOAD_FINISHED || loaded) return;
    loaded = true;
    std::printf("loaded %.3f\n", static_cast<double>(g_get_monotonic_time() - started_us) / 1000.0);
    std::fflush(stdout);
}

void activate(GtkApplication* app, gpointer) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 760);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/");
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
    started_us = g_get_monotonic_time();
    GtkApplication* app = gtk_application_new("app.ruvo.bench.bare", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
    const int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
