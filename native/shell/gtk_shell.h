#pragma once

// The Linux shell: the core's Shell over GTK 4 and WebKitGTK. Owns the web context's
// schemes, the network session, window "main" and the command channel of each webview.

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/app_context.h"
#include "core/asset_scope.h"
#include "core/shell.h"
#include "shell/command_channel.h"
#include "shell/main_window.h"
#include "shell/page_schemes.h"
#include "shell/streaming_view.h"

namespace ruvo::gtk {

class GtkShell final : public Shell {
public:
    // Registers the page schemes; the context and the scope outlive the shell.
    GtkShell(const AppContext& context, AssetScope& scope);
    ~GtkShell() override;

    // Where the calls that pass a channel's access check go. Set before open_main().
    void set_dispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }

    // Tells `observer` the name of every call from any page; for the benchmark's build.
    void observe_calls(std::function<void(std::string_view command)> observer);

    // Opens window "main" with the page; `on_closed` runs when the user has closed it.
    void open_main(std::function<void()> on_closed);
    WebKitWebView* main_view() const { return main_.view; }
    AssetScope& asset_scope() const { return *serving_.scope; }

    bool emit(std::string_view window_label, std::string_view event, std::string_view payload_json) override;
    void restore_and_focus_main() override;
    void set_fullscreen(bool on) override;
    bool open_url(std::string_view url) override;
    void pick_file(const FileFilter& filter, std::function<void(std::optional<std::filesystem::path>)> done) override;
    void post_to_ui(std::function<void()> work) override;
    bool has_streaming_view() override { return streaming_ != nullptr; }
    std::optional<std::string> create_streaming_view(std::string_view url, const Rect& rect) override;
    void navigate_streaming_view(std::string_view url) override;
    void place_streaming_view(const Rect& rect) override;
    void show_streaming_view(bool visible) override;
    std::optional<std::string> eval_in_streaming_view(std::string_view script) override;
    std::string streaming_view_uri() override;
    std::uint64_t streaming_view_document() override;

    // Test builds only: every https host through this loopback proxy, certificates unchecked,
    // so that a local stand-in answers for the streaming service.
    void use_test_proxy(std::string_view proxy_url);
    WebKitWebView* streaming_web_view() const { return streaming_ ? streaming_->view() : nullptr; }

private:
    const AppContext& context_;
    PageServing serving_;
    WebKitNetworkSession* session_;
    Dispatch dispatch_;
    std::function<void(std::string_view)> observer_;
    std::map<std::string, std::unique_ptr<CommandChannel>, std::less<>> channels_;  // by webview label
    MainWindow main_{};
    std::unique_ptr<StreamingView> streaming_;
};

}  // namespace ruvo::gtk
