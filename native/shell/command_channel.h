#pragma once

// The command channel of one webview. The native handler is registered in a named isolated
// world into which only the top frame gets the channel script; the page reaches it through DOM
// events (see resources/page-api.js). So no frame, and nothing else of the page world, can
// post to the handler directly, and the access check knows the webview by its label.

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/call.h"
#include "core/call_budget.h"

namespace ruvo::gtk {

// Where admitted calls go: the router, in the running program.
using Dispatch = std::function<void(Call, Completion)>;

class CommandChannel {
public:
    // Names the page's shell object uses for its own two calls.
    static constexpr std::string_view kListen = "ruvo_shell_listen";
    static constexpr std::string_view kUnlisten = "ruvo_shell_unlisten";

    CommandChannel(std::string label, Dispatch dispatch);
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // The content manager to build this channel's webview with (one per webview).
    WebKitUserContentManager* content_manager() const { return manager_; }
    // The webview built with content_manager(); the channel does not own it.
    void bind(WebKitWebView* view);

    const std::string& label() const { return label_; }

    // Told the name of every call as it arrives; only the benchmark's build sets one.
    void set_observer(std::function<void(std::string_view command)> observer) { observer_ = std::move(observer); }

    // Delivers an event to the page when it listens to it. False when it does not listen.
    bool emit(std::string_view event, std::string_view payload_json);

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    void handle(std::string_view message, Completion done);
    CallResult listen(std::string_view args_json);
    CallResult unlisten(std::string_view args_json);

    std::string label_;
    Dispatch dispatch_;
    WebKitUserContentManager* manager_;
    WebKitWebView* view_ = nullptr;
    std::optional<CallBudget> budget_;                    // for the webview, whatever page it shows
    std::map<std::uint64_t, std::string> subscriptions_;  // id -> event, for the current page
    std::uint64_t next_subscription_ = 1;
    std::function<void(std::string_view)> observer_;
};

}  // namespace ruvo::gtk
