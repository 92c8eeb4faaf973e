#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/shell.h"

namespace ruvo::testing {

// A Shell that records what the core asked of it. The test's own thread plays ui_thread:
// posted work waits in a queue until the test runs it with run_ui_until.
class RecordingShell : public Shell {
public:
    struct Event {
        std::string window;
        std::string name;
        std::string payload;
        bool operator==(const Event&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Event& e) {
            return out << e.window << " " << e.name << " " << e.payload;
        }
    };

    std::vector<Event> events;
    int focus_requests = 0;
    std::vector<bool> fullscreen_requests;
    std::vector<std::string> opened_urls;
    bool open_url_accepts = true;
    std::vector<FileFilter> dialogs;
    std::optional<std::filesystem::path> next_pick;  // what the user picks; nullopt cancels

    // The streaming webview, once created: what was asked of it, in order.
    struct StreamingView {
        std::vector<std::string> addresses;  // the first one, then each navigation
        std::vector<Rect> rects;
        bool visible = true;
        std::vector<std::string> scripts;
    };
    std::optional<StreamingView> streaming_view;
    int streaming_view_creations = 0;
    std::optional<std::string> create_failure;  // the next creation fails with this
    std::optional<std::string> eval_failure;
    std::string streaming_uri;
    std::uint64_t streaming_document = 1;

    bool emit(std::string_view window, std::string_view event, std::string_view payload) override {
        events.push_back({std::string(window), std::string(event), std::string(payload)});
        return true;
    }
    void restore_and_focus_main() override { ++focus_requests; }
    void set_fullscreen(bool on) override { fullscreen_requests.push_back(on); }
    bool open_url(std::string_view url) override {
        opened_urls.emplace_back(url);
        return open_url_accepts;
    }
    void pick_file(const FileFilter& filter, std::function<void(std::optional<std::filesystem::path>)> done) override {
        dialogs.push_back(filter);
        post_to_ui([done = std::move(done), pick = next_pick] { done(pick); });
    }
    bool has_streaming_view() override { return streaming_view.has_value(); }
    std::optional<std::string> create_streaming_view(std::string_view url, const Rect& rect) override {
        ++streaming_view_creations;
        if (create_failure) return create_failure;
        streaming_view = StreamingView{{std::string(url)}, {rect}, true, {}};
        return std::nullopt;
    }
    void navigate_streaming_view(std::string_view url) override { streaming_view->addresses.emplace_back(url); }
    void place_streaming_view(const Rect& rect) override { streaming_view->rects.push_back(rect); }
    void show_streaming_view(bool visible) override { streaming_view->visible = visible; }
    std::optional<std::string> eval_in_streaming_view(std::string_view script) override {
        if (eval_failure) return eval_failure;
        streaming_view->scripts.emplace_back(script);
        return std::nullopt;
    }
    std::string streaming_view_uri() override { return streaming_uri; }
    std::uint64_t streaming_view_document() override { return streaming_document; }

    void post_to_ui(std::function<void()> work) override {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_all();
    }

    // Runs posted work on the calling thread until `done` holds or the time is up.
    bool run_ui_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (done()) return true;
            std::function<void()> work;
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return done();
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

    // Runs the work posted so far, and what that work posts, without waiting for more.
    void run_ui_pending() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace ruvo::testing
