#pragma once

// Window "main": the toplevel with the page's webview, built from the application context.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>

#include "core/app_context.h"

namespace ruvo::gtk {

struct MainWindow {
    GtkWindow* window;
    WebKitWebView* view;
    GtkOverlay* overlay;  // holds the page's view; the streaming view is laid over it
};

// Builds and shows the window with a webview over `content_manager` in `session`, and starts
// loading the page. `on_closed` runs once the user has closed the window.
MainWindow open_main_window(const WindowConfig& config, WebKitNetworkSession* session,
                            WebKitUserContentManager* content_manager, std::function<void()> on_closed);

}  // namespace ruvo::gtk
