/*
 * Builds the program's GTK windows and webviews on one persistent network session, and keeps a
 * CommandChannel for each webview, stored by label, for observing calls and emitting events. The
 * constructor registers the compiled-in resources and page schemes before any window opens.
 * open_main creates the main window, and create_streaming_view puts a second webview on that
 * window's overlay, so it needs the main window first. Most other calls are thin wrappers over
 * GTK, GIO and WebKit. They do nothing, or return a fixed value, when their window or streaming
 * view is absent.
 */
#include "shell/gtk_shell.h"

#include <utility>

extern "C" void ruvo_shell_register_resource(void);  // generated with the resource bundle

namespace ruvo::gtk {
namespace {

// The program's own folder under the user's data and cache folders, named by its identifier.
WebKitNetworkSession* persistent_session(std::string_view identifier) {
    // For identifier x, data goes to the user data folder's x/webkit and cache to the user cache
    // folder's x/webkit; g_build_filename returns new strings, freed once the session exists.
    const std::string id(identifier);
    char* data = g_build_filename(g_get_user_data_dir(), id.c_str(), "webkit", nullptr);
    char* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webkit", nullptr);
    WebKitNetworkSession* session = webkit_network_session_new(data, cache);
    g_free(cache);
    g_free(data);
    return session;
}

// Files dropped onto the window join the asset scope (a folder: the entries directly inside
// it). The window takes the drop before the page, which does not handle drops; that also
// keeps the webview from navigating to a dropped file.
void accept_dropped_files(GtkWindow* window, AssetScope& scope) {
    GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
    g_signal_connect(target, "drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double, double, gpointer s) {
                         auto& scope = *static_cast<AssetScope*>(s);
                         auto* files = static_cast<GdkFileList*>(g_value_get_boxed(value));
                         GSList* list = gdk_file_list_get_files(files);
                         for (GSList* item = list; item; item = item->next) {
                             char* path = g_file_get_path(G_FILE(item->data));
                             // Files with no local path give null and are skipped.
                             if (!path) continue;
                             if (g_file_test(path, G_FILE_TEST_IS_DIR))
                                 scope.allow_folder_entries(path);
                             else
                                 scope.allow_file(path);
                             g_free(path);
                         }
                         // Only the list is freed; the GFile items belong to the GdkFileList.
                         g_slist_free(list);
                         // Returning TRUE accepts the drop.
                         return TRUE;
                     }),
                     &scope);
    gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(target));
}

}  // namespace

GtkShell::GtkShell(const AppContext& context, AssetScope& scope)
    : context_(context),
      serving_{context.assets.files, context.csp, &scope},
      session_(persistent_session(context.identifier)) {
    // Registered before any CommandChannel exists, since each channel reads its page scripts from
    // this bundle.
    ruvo_shell_register_resource();
    register_page_schemes(webkit_web_context_get_default(), serving_);
}

GtkShell::~GtkShell() {
    // The streaming view, built on session_, goes before the shell drops its session reference.
    streaming_.reset();
    g_object_unref(session_);
}

void GtkShell::open_main(std::function<void()> on_closed) {
    const std::string label(context_.window.label);
    // The channel comes first because the window's webview is built with its content manager; bind
    // follows once the view exists.
    auto channel = std::make_unique<CommandChannel>(label, dispatch_);
    main_ = open_main_window(context_.window, session_, channel->content_manager(), std::move(on_closed));
    channel->bind(main_.view);
    if (context_.window.file_drop) accept_dropped_files(main_.window, *serving_.scope);
    // Passed on so that a channel made after observe_calls still reports its calls.
    if (observer_) channel->set_observer(observer_);
    // A second call with the same label replaces, and so destroys, the earlier channel.
    channels_[label] = std::move(channel);
}

void GtkShell::observe_calls(std::function<void(std::string_view command)> observer) {
    observer_ = std::move(observer);
    for (auto& [label, channel] : channels_) channel->set_observer(observer_);
}

bool GtkShell::emit(std::string_view window_label, std::string_view event, std::string_view payload_json) {
    // An unknown label gives false, the same as a page that does not listen.
    const auto it = channels_.find(window_label);
    return it != channels_.end() && it->second->emit(event, payload_json);
}

void GtkShell::restore_and_focus_main() {
    if (!main_.window) return;
    gtk_window_unminimize(main_.window);
    gtk_window_present(main_.window);
}

void GtkShell::set_fullscreen(bool on) {
    if (!main_.window) return;
    if (on)
        gtk_window_fullscreen(main_.window);
    else
        gtk_window_unfullscreen(main_.window);
}

bool GtkShell::open_url(std::string_view url) {
    return g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, nullptr);
}

void GtkShell::pick_file(const FileFilter& filter, std::function<void(std::optional<std::filesystem::path>)> done) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileFilter* file_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(file_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_suffix(file_filter, extension.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), file_filter);
    // The chooser keeps its own reference to the filter, so the local one is dropped.
    g_object_unref(file_filter);

    using Done = std::function<void(std::optional<std::filesystem::path>)>;
    g_signal_connect_data(
        chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer d) {
            std::optional<std::filesystem::path> picked;
            if (response == GTK_RESPONSE_ACCEPT) {
                GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                char* path = file ? g_file_get_path(file) : nullptr;
                if (path) picked = std::filesystem::path(path);
                g_free(path);
                if (file) g_object_unref(file);
            }
            (*static_cast<Done*>(d))(std::move(picked));
            g_object_unref(dialog);  // the reference taken at creation
        }),
        new Done(std::move(done)), [](gpointer d, GClosure*) { delete static_cast<Done*>(d); }, G_CONNECT_DEFAULT);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void GtkShell::post_to_ui(std::function<void()> work) {
    using Work = std::function<void()>;
    // The work runs once on the default main context, whichever thread posts it; the destroy
    // notify frees the heap copy afterwards.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer w) {
            (*static_cast<Work*>(w))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer w) { delete static_cast<Work*>(w); });
}

}  // namespace ruvo::gtk

namespace ruvo::gtk {

constexpr const char* kStreamingLabel = "hbo";

std::optional<std::string> GtkShell::create_streaming_view(std::string_view url, const Rect& rect) {
    // An engaged result is an error text; nullopt means the view was made.
    if (!main_.window) return "window";
    // The streaming channel has a fixed label, so a second call replaces both the view and its
    // channel under that key.
    auto channel = std::make_unique<CommandChannel>(kStreamingLabel, dispatch_);
    streaming_ = std::make_unique<StreamingView>(main_.overlay, session_, channel->content_manager(), url, rect);
    channel->bind(streaming_->view());
    if (observer_) channel->set_observer(observer_);
    channels_[kStreamingLabel] = std::move(channel);
    return std::nullopt;
}

void GtkShell::navigate_streaming_view(std::string_view url) {
    if (streaming_) streaming_->navigate(url);
}

void GtkShell::place_streaming_view(const Rect& rect) {
    if (streaming_) streaming_->place(rect);
}

void GtkShell::show_streaming_view(bool visible) {
    if (streaming_) streaming_->set_visible(visible);
}

std::optional<std::string> GtkShell::eval_in_streaming_view(std::string_view script) {
    // Without a view this returns a fixed error text instead of evaluating.
    if (!streaming_) return "no-hbo";
    return streaming_->eval(script);
}

std::string GtkShell::streaming_view_uri() {
    return streaming_ ? streaming_->uri() : "";
}

std::uint64_t GtkShell::streaming_view_document() {
    // 0 stands for no view.
    return streaming_ ? streaming_->document() : 0;
}

void GtkShell::use_test_proxy(std::string_view proxy_url) {
    // Loopback stays direct: the rooms server and local media must not go through the proxy.
    const char* direct[] = {"localhost", "127.0.0.1", "::1", nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(std::string(proxy_url).c_str(), direct);
    webkit_network_session_set_proxy_settings(session_, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    webkit_network_session_set_tls_errors_policy(session_, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
}

}  // namespace ruvo::gtk
