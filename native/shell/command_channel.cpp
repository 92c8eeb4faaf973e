#include "shell/command_channel.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "common/json_text.h"
#include "core/acl.h"

namespace ruvo::gtk {
namespace {

constexpr const char* kWorld = "ruvo-bridge";
constexpr const char* kHandler = "ruvo";

std::string resource_text(const char* path) {
    GBytes* bytes = g_resources_lookup_data(path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data, size);
    g_bytes_unref(bytes);
    return text;
}

void add_top_frame_source(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    constexpr auto kFrames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
    constexpr auto kTime = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), kFrames, kTime, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), kFrames, kTime, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

void add_top_frame_script(WebKitUserContentManager* manager, const char* resource, const char* world) {
    add_top_frame_source(manager, resource_text(resource), world);
}

// A reply kept until its call settles, which may happen on a worker.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    CallResult result;

    explicit PendingReply(WebKitScriptMessageReply* r) : reply(webkit_script_message_reply_ref(r)) {}
    ~PendingReply() { webkit_script_message_reply_unref(reply); }

    // Every answer travels as the reply's error text, marked by its first character: "=" and the
    // value's JSON text, or "!" and the refusal (channel-world.js reads it back). WebKit (2.50)
    // takes a reply value only from the engine context it reads messages in, a context it drops
    // after ten idle seconds and makes anew, and which no call hands out once the message is read;
    // a value from any other context is read across two engines, and under many calls that
    // corrupted the engine's heap and ended the program with a trap in its allocator. Back to
    // values once WebKit takes them from any context.
    void settle() {
        const std::string text = (result.refused ? "!" : "=") + result.text;
        webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
};

}  // namespace

CommandChannel::CommandChannel(std::string label, Dispatch dispatch)
    : label_(std::move(label)),
      dispatch_(std::move(dispatch)),
      manager_(webkit_user_content_manager_new()),
      budget_(call_budget(label_, CallBudget::Clock::now())) {
    g_object_set_data_full(G_OBJECT(manager_), "ruvo-webview-label", g_strdup(label_.c_str()), g_free);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kHandler, kWorld);
    g_signal_connect(manager_, "script-message-with-reply-received::ruvo", G_CALLBACK(on_message), this);
    add_top_frame_script(manager_, "/app/ruvo/desktop/page-api.js", nullptr);
    // The channel script refuses longer calls, and calls over the budget, in the page's own
    // process, before they are copied to this one; its world's global object is out of the
    // page's reach. The checks here stay for a process that got round it.
    if (const auto longest = longest_call(label_))
        add_top_frame_source(manager_, "globalThis.ruvoLongestCall = " + std::to_string(*longest) + ";", kWorld);
    if (const auto terms = call_budget_terms(label_)) {
        add_top_frame_source(manager_,
                             "globalThis.ruvoCallBudget = {bytesPerSecond: " + std::to_string(terms->bytes_per_second) +
                                 ", mostHeld: " + std::to_string(terms->most_held) +
                                 ", costPerCall: " + std::to_string(terms->cost_per_call) + "};",
                             kWorld);
    }
    add_top_frame_script(manager_, "/app/ruvo/desktop/channel-world.js", kWorld);
}

CommandChannel::~CommandChannel() {
    g_signal_handlers_disconnect_by_data(manager_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(manager_);
}

void CommandChannel::bind(WebKitWebView* view) {
    view_ = view;
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

void CommandChannel::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    // A new page starts without subscriptions.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<CommandChannel*>(self)->subscriptions_.clear();
}

gboolean CommandChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) {
    auto* pending = new PendingReply(reply);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    // The completion may run on a worker: the reply is settled on ui_thread.
    Completion done = [pending](CallResult result) {
        pending->result = std::move(result);
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer p) {
                static_cast<PendingReply*>(p)->settle();
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer p) { delete static_cast<PendingReply*>(p); });
    };
    if (text) {
        static_cast<CommandChannel*>(self)->handle(text, std::move(done));
        g_free(text);
    } else {
        done(CallResult::refusal("malformed call"));
    }
    return TRUE;
}

// A message is {"cmd", "args" (JSON text of the arguments object), "url"}: "url" is the
// address the channel script sees in the top frame. Both it and the webview's own address
// must pass the check, so a call cannot slip through while the webview is between two pages.
void CommandChannel::handle(std::string_view message, Completion done) {
    // Before it is parsed: a process whose page got round the channel script is held to the bound too.
    if (!call_fits(label_, message.size())) {
        done(CallResult::refusal(std::string(kCallTooLong)));
        return;
    }
    // A page that floods the channel is dropped here, before its calls cost any more.
    if (budget_ && !budget_->take(message.size(), CallBudget::Clock::now())) {
        done(CallResult::refusal(std::string(kCallOverBudget)));
        return;
    }
    std::string command, args, claimed_url;
    try {
        const auto json = nlohmann::json::parse(message);
        command = json.at("cmd").get<std::string>();
        args = json.at("args").get<std::string>();
        claimed_url = json.at("url").get<std::string>();
    } catch (const nlohmann::json::exception&) {
        done(CallResult::refusal("malformed call"));
        return;
    }
    if (observer_) observer_(command);
    const char* view_uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    const std::string uri = view_uri ? view_uri : "";

    if (command == kListen || command == kUnlisten) {
        if (!acl_allows_listening(label_, uri) || !acl_allows_listening(label_, claimed_url)) {
            done(CallResult::refusal(acl_refusal(command)));
            return;
        }
        done(command == kListen ? listen(args) : unlisten(args));
        return;
    }
    if (!acl_allows(label_, claimed_url, command)) {
        done(CallResult::refusal(acl_refusal(command)));
        return;
    }
    dispatch_(Call{label_, uri, std::move(command), std::move(args)}, std::move(done));
}

CallResult CommandChannel::listen(std::string_view args_json) {
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
        return CallResult::refusal("invalid args `event` for command `" + std::string(kListen) + "`");
    const std::uint64_t id = next_subscription_++;
    subscriptions_.emplace(id, args["event"].get<std::string>());
    return CallResult::reply(std::to_string(id));
}

CallResult CommandChannel::unlisten(std::string_view args_json) {
    const auto args = nlohmann::json::parse(args_json, nullptr, false);
    if (args.is_object() && args.contains("id") && args["id"].is_number_unsigned())
        subscriptions_.erase(args["id"].get<std::uint64_t>());
    return CallResult::reply("null");
}

bool CommandChannel::emit(std::string_view event, std::string_view payload_json) {
    if (!view_) return false;
    bool listening = false;
    for (const auto& [id, name] : subscriptions_) listening = listening || name == event;
    if (!listening) return false;
    // The payload travels as an argument, never spliced into the script's text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "event", g_variant_new_string(std::string(event).c_str()));
    g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(std::string(payload_json).c_str()));
    static constexpr const char* kDeliver =
        "document.dispatchEvent(new CustomEvent('ruvo-shell-event', "
        "{ detail: JSON.stringify({ event, payload }) }));";
    // The call takes no ownership of the arguments: a floating variant handed to it would never
    // be freed (a copy of every payload stayed behind).
    GVariant* delivered = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(view_, kDeliver, -1, delivered, kWorld, nullptr, nullptr, nullptr,
                                                   nullptr);
    g_variant_unref(delivered);
    return true;
}

}  // namespace ruvo::gtk
