#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "core/router.h"
#include "core/startup.h"
#include "core/testing/fixed_env.h"
#include "core/testing/recording_shell.h"

namespace ruvo::testing {

inline constexpr const char* kMainPage = "ruvo-app://localhost/index.html";

// A real router over a real application state; the test's thread plays ui_thread, and
// every completion is handed back to it the way the shell does.
class RouterFixture : public ::testing::Test {
protected:
    struct Answer {
        CallResult result;
        std::thread::id thread;
        bool before_invoke_returned;
    };

    RecordingShell shell;
    AssetScope assets;
    std::shared_ptr<AppState> state =
        start_app_state(fixed_env({{"RUVO_ROOM", "K7MP2XQ9"}, {"RUVO_SRC", "https://v.example/a.mp4"}})).value();
    Router router{state, shell, assets};
    std::vector<Answer> answers;

    // Starts one call and returns at once; its answer arrives in `answers`.
    void start(const std::string& command, const std::string& args = "{}", const std::string& webview = "main",
               const std::string& uri = kMainPage) {
        start_on(router, command, args, webview, uri);
    }

    // The same through another router, e.g. one over a table of test commands.
    void start_on(Router& target, const std::string& command, const std::string& args = "{}",
                  const std::string& webview = "main", const std::string& uri = kMainPage) {
        auto returned = std::make_shared<std::atomic<bool>>(false);
        target.invoke({webview, uri, command, args}, [this, returned](CallResult result) {
            Answer answer{std::move(result), std::this_thread::get_id(), !*returned};
            shell.post_to_ui([this, answer = std::move(answer)] { answers.push_back(answer); });
        });
        *returned = true;
    }

    // One call to its end.
    Answer call(const std::string& command, const std::string& args = "{}", const std::string& webview = "main",
                const std::string& uri = kMainPage) {
        const std::size_t before = answers.size();
        start(command, args, webview, uri);
        // Generous: a sanitizer build on a loaded machine takes seconds over a reply of megabytes.
        EXPECT_TRUE(shell.run_ui_until([&] { return answers.size() > before; }, std::chrono::seconds(60)))
            << command << " never answered";
        return answers.size() > before ? answers[before] : Answer{CallResult::refusal("no answer"), {}, false};
    }
};

}  // namespace ruvo::testing
