#include "shell/main_window.h"

#include <string>
#include <string_view>

#include "core/schemes.h"
#include "shell/media_policies.h"
#include "shell/navigation_policy.h"

namespace ruvo::gtk {
namespace {

constexpr const char* kIconName = "app.ruvo.desktop";

// The page stays the page: it never navigates away from the page scheme.
bool is_page_address(std::string_view uri) {
    return uri.starts_with(std::string(kPageScheme) + ":");
}

void use_embedded_icon(GtkWindow* window) {
    // The icon is compiled in as a resource; GTK 4 takes window icons from the icon theme.
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gtk_widget_get_display(GTK_WIDGET(window))),
                                     "/app/ruvo/desktop/icons");
    gtk_window_set_icon_name(window, kIconName);
}

void paint_background(GtkWindow* window, WebKitWebView* view, const Rgba& colour) {
    const GdkRGBA rgba{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f};
    webkit_web_view_set_background_color(view, &rgba);
    char css[96];
    g_snprintf(css, sizeof css, "window.ruvo-main { background-color: rgba(%d,%d,%d,%g); }", colour.r, colour.g,
               colour.b, colour.a / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1);
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    gtk_widget_add_css_class(GTK_WIDGET(window), "ruvo-main");
}

}  // namespace

MainWindow open_main_window(const WindowConfig& config, WebKitNetworkSession* session,
                            WebKitUserContentManager* content_manager, std::function<void()> on_closed) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, std::string(config.title).c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    use_embedded_icon(window);
    // Excluding the window from screen capture has no counterpart on X11 or Wayland, so the
    // request is silently absent here (config.content_protection).

    WebKitWebsitePolicies* policies = autoplay_policies();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                              content_manager, "website-policies", policies, nullptr));
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    allow_media_without_gesture(settings);
    // WebKitGTK binds no zoom keys of its own (config.zoom_hotkeys is off): nothing to undo.
    paint_background(window, view, config.background);
    // GTK 4 windows have no minimum size of their own: the content's size request is it.
    gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);
    keep_view_to(view, is_page_address);
    // The page fills the window; the streaming view goes over it at any rectangle.
    GtkOverlay* overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(overlay, GTK_WIDGET(view));
    gtk_window_set_child(window, GTK_WIDGET(overlay));

    auto* closed = new std::function<void()>(std::move(on_closed));
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer f) { (*static_cast<std::function<void()>*>(f))(); }),
        closed, [](gpointer f, GClosure*) { delete static_cast<std::function<void()>*>(f); }, G_CONNECT_DEFAULT);

    webkit_web_view_load_uri(view, std::string(config.first_address).c_str());
    gtk_window_present(window);
    return {window, view, overlay};
}

}  // namespace ruvo::gtk
