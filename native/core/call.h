#pragma once

#include <functional>
#include <string>
#include <utility>

namespace ruvo {

// One call from a page, as the shell received it.
struct Call {
    std::string webview_label;  // "main" or "hbo"
    std::string top_level_uri;  // the address the calling webview shows
    std::string command;
    std::string args_json;  // the arguments object as JSON text
};

// How a call settles: with a reply (JSON text, compact, keys in byte order) or refused
// with a text that the page's pending call fails with.
struct CallResult {
    bool refused = false;
    std::string text;

    static CallResult reply(std::string json_text) { return {false, std::move(json_text)}; }
    static CallResult refusal(std::string text) { return {true, std::move(text)}; }
    bool operator==(const CallResult&) const = default;
};

// Runs exactly once per call, on ui_thread or on a worker; the shell marshals the
// result to ui_thread before it touches the page.
using Completion = std::function<void(CallResult)>;

}  // namespace ruvo
