#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"

namespace ruvo {

// One entry of a file dialog's type filter, e.g. {"Vídeos", {"mp4", "webm"}}.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// What the commands and the deep-link listener need of the platform. The Linux shell
// implements it over GTK/WebKit; tests implement it with a recorder.
//
// Every member except post_to_ui is called on ui_thread only; a worker that needs one
// posts a function with post_to_ui. Failures the callers ignore anyway are not reported.
class Shell {
public:
    virtual ~Shell() = default;

    // Sends an event to the page of the window with this label; payload is JSON text.
    // Answers false when there is no such window or the send failed.
    virtual bool emit(std::string_view window_label, std::string_view event, std::string_view payload_json) = 0;

    // Restores window "main" from minimised, then gives it the focus and brings it to the
    // front. Does nothing when the window does not exist.
    virtual void restore_and_focus_main() = 0;

    // Asks window "main" to enter or leave full screen. Does nothing without the window.
    virtual void set_fullscreen(bool on) = 0;

    // Hands an address to the system's default handler (the user's browser for https).
    // Answers whether the system accepted the request.
    virtual bool open_url(std::string_view url) = 0;

    // Shows the open-file dialog for one file, without title, start folder or owner, and
    // returns at once. `done` runs later on ui_thread, exactly once, with the picked local
    // path, or nullopt when the user cancelled or picked something that is not a local file.
    virtual void pick_file(const FileFilter& filter,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;

    // Runs `work` on ui_thread soon. Callable from any thread.
    virtual void post_to_ui(std::function<void()> work) = 0;

    // The streaming webview "hbo", a child of window "main" placed over the page.
    virtual bool has_streaming_view() = 0;
    // Creates it showing `url` at `rect`; answers the failure's text, or nullopt.
    virtual std::optional<std::string> create_streaming_view(std::string_view url, const Rect& rect) = 0;
    virtual void navigate_streaming_view(std::string_view url) = 0;
    virtual void place_streaming_view(const Rect& rect) = 0;
    virtual void show_streaming_view(bool visible) = 0;
    // Hands a script to its top-level document; answers the failure's text, or nullopt.
    virtual std::optional<std::string> eval_in_streaming_view(std::string_view script) = 0;
    // The address it shows; "" without one.
    virtual std::string streaming_view_uri() = 0;
    // A number that changes with each new document it shows (a navigation or a reload, not a
    // move inside the page's own application).
    virtual std::uint64_t streaming_view_document() = 0;
};

}  // namespace ruvo
