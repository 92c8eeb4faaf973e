#pragma once

// The streaming webview "hbo": a child of window "main" laid over the page's webview at a
// rectangle the page chooses, showing only the streaming service's pages.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/args.h"

namespace ruvo::gtk {

class StreamingView {
public:
    // Builds the view in `session` over `content_manager`, with the bridge script at the start
    // of every top-level document, lays it over `overlay` at `rect` and starts loading `url`.
    StreamingView(GtkOverlay* overlay, WebKitNetworkSession* session, WebKitUserContentManager* content_manager,
                  std::string_view url, const Rect& rect);
    ~StreamingView();
    StreamingView(const StreamingView&) = delete;
    StreamingView& operator=(const StreamingView&) = delete;

    WebKitWebView* view() const { return view_; }
    void navigate(std::string_view url);
    void place(const Rect& rect);
    void set_visible(bool visible);
    std::optional<std::string> eval(std::string_view script);
    std::string uri() const;
    // Counts the documents it has committed.
    std::uint64_t document() const { return document_; }

private:
    static gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static void on_responsiveness(GObject*, GParamSpec*, gpointer self);
    void load(std::string_view url);

    GtkOverlay* overlay_;
    WebKitWebView* view_;
    Rect rect_;
    // The address last asked for until a load of it commits or fails: a page whose script never
    // returns does not let it begin, and one that navigates by itself may take its place.
    std::optional<std::string> awaited_;
    // Whether the load under way is of the awaited address.
    bool loading_awaited_ = false;
    bool redirected_ = false;  // the load under way was redirected
    std::uint64_t document_ = 0;
};

}  // namespace ruvo::gtk
