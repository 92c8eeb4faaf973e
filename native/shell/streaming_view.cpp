#include "shell/streaming_view.h"

#include <algorithm>
#include <cmath>

#include "core/hbo_domains.h"
#include "shell/media_policies.h"
#include "shell/navigation_policy.h"

namespace ruvo::gtk {
namespace {

constexpr const char* kBridgeScript = "/app/ruvo/desktop/hbo-bridge.js";

// A logical coordinate as the toolkit's integer pixels; out-of-range values end at its limits.
int to_pixels(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::clamp(std::round(value), -1e9, 1e9));
}

void add_bridge_script(WebKitUserContentManager* manager) {
    GBytes* bytes = g_resources_lookup_data(kBridgeScript, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string source(data, size);
    g_bytes_unref(bytes);
    // In the page's own world, after the shell's page object that it reports through.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// What the view shows when the service's page cannot be loaded, in place of the engine's own
// page, which names hosts and error codes.
constexpr const char* kUnreachablePage =
    "<!doctype html><html lang=\"pt-BR\"><meta charset=\"utf-8\"><title>ruvo.</title>"
    "<body style=\"margin:0;height:100vh;display:grid;place-items:center;background:#0b0b10;color:#e8e6f0;"
    "font:16px/1.5 system-ui,sans-serif;text-align:center\"><div style=\"max-width:28em;padding:24px\">"
    "<p style=\"font-size:20px;font-weight:600;margin:0 0 8px\">Não foi possível abrir o serviço de streaming.</p>"
    "<p style=\"margin:0;color:#a9a6b8\">Confira sua conexão com a internet e tente de novo.</p></div></body></html>";

}  // namespace

StreamingView::StreamingView(GtkOverlay* overlay, WebKitNetworkSession* session,
                             WebKitUserContentManager* content_manager, std::string_view url, const Rect& rect)
    : overlay_(overlay), rect_(rect) {
    add_bridge_script(content_manager);
    // The room plays and resumes the service's player from the bridge's timers, not from a click.
    WebKitWebsitePolicies* policies = autoplay_policies();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                         content_manager, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_ref_sink(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    allow_media_without_gesture(settings);
    // Every top-level navigation passes the service's filter.
    keep_view_to(view_, hbo_navigation_allowed);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness), this);
    g_signal_connect(overlay_, "get-child-position", G_CALLBACK(on_child_position), this);
    gtk_overlay_add_overlay(overlay_, GTK_WIDGET(view_));
    // Kept within the page's area: a rectangle reaching past the window is cut at its edge.
    gtk_overlay_set_clip_overlay(overlay_, GTK_WIDGET(view_), TRUE);
    load(url);
}

StreamingView::~StreamingView() {
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
}

void StreamingView::load(std::string_view url) {
    // A page that is not answering would never start the load: a new process takes it.
    if (!webkit_web_view_get_is_web_process_responsive(view_)) webkit_web_view_terminate_web_process(view_);
    webkit_web_view_load_uri(view_, std::string(url).c_str());
    // As the engine writes it, so that the start of this load is known by its address.
    const char* asked = webkit_web_view_get_uri(view_);
    awaited_ = asked ? asked : std::string(url);
    loading_awaited_ = false;
}

void StreamingView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* streaming = static_cast<StreamingView*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        const char* uri = webkit_web_view_get_uri(view);
        streaming->loading_awaited_ = streaming->awaited_ && uri && *streaming->awaited_ == uri;
        streaming->redirected_ = false;
    }
    if (event == WEBKIT_LOAD_REDIRECTED) streaming->redirected_ = true;
    if (event != WEBKIT_LOAD_COMMITTED) return;
    ++streaming->document_;
    if (!streaming->awaited_) return;
    // The page's own navigation (a script that reloads it, say) can win the race against the
    // title asked for: that title is asked for again until a load of it is what commits. While
    // the title's request is pending the engine answers its address for the view's, also when
    // the page's own navigation starts, so what committed is told by the committed address (or
    // by a redirect of the title's load).
    const char* committed = webkit_web_view_get_uri(view);
    if (streaming->loading_awaited_ && (streaming->redirected_ || (committed && *streaming->awaited_ == committed)))
        streaming->awaited_.reset();
    else
        streaming->load(*streaming->awaited_);
}

// Loads that were cancelled, or stopped by the navigation filter, show nothing of their own.
// Any other failure shows the program's own message in place of the engine's page, which names
// hosts and error codes. A title asked for whose load failed is no longer awaited.
gboolean StreamingView::on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
    auto* streaming = static_cast<StreamingView*>(self);
    if (streaming->loading_awaited_) streaming->awaited_.reset();
    if (error->domain == WEBKIT_POLICY_ERROR) return FALSE;
    // At the failed address, not about:blank: the bridge goes on reporting from it, so the page
    // learns where the view is.
    webkit_web_view_load_alternate_html(view, kUnreachablePage, uri, uri);
    return TRUE;
}

// Only a title the user asked for, while its load has not begun, ends a page that stopped
// answering; a page that is merely busy for a while, with nothing asked of it, is left alone.
void StreamingView::on_responsiveness(GObject*, GParamSpec*, gpointer self) {
    auto* streaming = static_cast<StreamingView*>(self);
    if (webkit_web_view_get_is_web_process_responsive(streaming->view_) || !streaming->awaited_ ||
        streaming->loading_awaited_)
        return;
    streaming->load(*streaming->awaited_);
}

gboolean StreamingView::on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self) {
    auto* streaming = static_cast<StreamingView*>(self);
    if (widget != GTK_WIDGET(streaming->view_)) return FALSE;
    const Rect& r = streaming->rect_;
    allocation->x = to_pixels(r.x);
    allocation->y = to_pixels(r.y);
    allocation->width = std::max(0, to_pixels(r.width));
    allocation->height = std::max(0, to_pixels(r.height));
    return TRUE;
}

void StreamingView::navigate(std::string_view url) {
    load(url);
}

void StreamingView::place(const Rect& rect) {
    rect_ = rect;
    gtk_widget_queue_allocate(GTK_WIDGET(overlay_));
}

void StreamingView::set_visible(bool visible) {
    gtk_widget_set_visible(GTK_WIDGET(view_), visible);
}

std::optional<std::string> StreamingView::eval(std::string_view script) {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return std::nullopt;
}

std::string StreamingView::uri() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

}  // namespace ruvo::gtk
