#include "shell/startup.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/asset_scope.h"
#include "core/command_line.h"
#include "core/deep_links.h"
#include "core/instance_message.h"
#include "core/media_server.h"
#include "core/router.h"
#include "core/startup.h"
#include "shell/embedded.h"
#include "shell/gtk_shell.h"
#include "shell/secret_store.h"
#include "shell/single_instance.h"

namespace ruvo::gtk {
namespace {

[[noreturn]] void stop(std::string_view text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    std::_Exit(kStartupExitCode);
}

// Ends the process at once: commands still running on workers are cut off, as is anything
// the toolkit would tear down.
[[noreturn]] void end(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// The application context is built on a thread of its own with an 8 MiB stack; start-up
// waits for it and does nothing else meanwhile.
AppContext build_context(const std::string& rooms_url, const std::string& media_host) {
    struct Job {
        const std::string& rooms_url;
        const std::string& media_host;
        std::optional<AppContext> context;
    } job{rooms_url, media_host, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* j) -> void* {
            auto* job = static_cast<Job*>(j);
            try {
                job->context = app_context(embedded::page_assets(), job->rooms_url, job->media_host);
            } catch (...) {
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) stop(std::string(kStopThread) + ": " + std::strerror(error));
    pthread_join(thread, nullptr);
    if (!job.context) stop(kStopContext);
    return std::move(*job.context);
}

// Without it the program runs on; picked videos then have no address to play from.
std::unique_ptr<MediaServer> start_media_server(AssetScope& scope) {
    try {
        auto server = std::make_unique<MediaServer>(scope);
        scope.set_media_base(server->base());
        return server;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ruvo: no media server: %s\n", error.what());
        return nullptr;
    }
}

// One line on the terminal, so that a start that opened no window does not pass in silence.
void say_second_start(SecondStart outcome, bool with_link) {
    const std::string_view line = outcome != SecondStart::handed_over ? kUnansweredStartLine
                                  : with_link                         ? kHandedLinkLine
                                                                      : kHandedStartLine;
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
}

std::string current_dir() {
    std::error_code error;
    const auto dir = std::filesystem::current_path(error);
    return error ? std::string() : dir.string();
}

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Ends the process when the command line asks for the usage text, the version, or holds an
// option the program does not know or an argument too many (exit code 2, as command-line tools
// do).
void answer_command_line(const CommandLineAsk& ask) {
    switch (ask.asked) {
        case Asked::start:
            return;
        case Asked::usage:
            write(stdout, kUsageLine);
            write(stdout, kUsageDetails);
            end(0);
        case Asked::version:
            write(stdout, "ruvo " RUVO_VERSION "\n");
            end(0);
        case Asked::unknown_option:
        case Asked::extra_argument:
            write(stderr, ask.asked == Asked::unknown_option ? kUnknownOption : kExtraArgument);
            write(stderr, ask.argument);
            write(stderr, "\n");
            write(stderr, kUsageLine);
            end(2);
    }
}

}  // namespace

void run_program(int argc, char** argv, const StartHooks& hooks) {
    const std::vector<std::string> args(argv, argv + argc);
    answer_command_line(read_command_line(args));
    const EnvLookup env = process_environment();

    const bool single_instance = single_instance_wanted(env);
    // A second start hands its command line on and ends here, before it reads the stored
    // session or opens a window. Where another user's process answers, this start runs on its own.
    std::unique_ptr<InstanceListener> listener;
    const auto folder = single_instance ? instance_folder(env) : std::nullopt;
    if (folder) {
        const std::string name = instance_endpoint_name() + hooks.instance_suffix;
        auto claim = claim_instance(*folder, name);
        if (claim.role == InstanceRole::second) {
            const SecondStart outcome =
                forward_to_running_instance(*folder, name, InstanceMessage{current_dir(), args});
            if (outcome != SecondStart::stranger) {
                say_second_start(outcome, link_from_args(args).has_value());
                end(kSecondStartExitCode);
            }
        }
        listener = std::move(claim.listener);
    }

    auto started =
        start_app_state(env, deployment::kBackendConfig, deployment::kRoomsUrl, std::make_shared<SecretServiceStore>());
    if (!started) stop(started.error());
    std::shared_ptr<AppState> state = std::move(started.value());
    if (hooks.on_state) hooks.on_state(*state);

    // The page's policy names the media server's port and the rooms server this run talks to,
    // so the server listens before the context is built.
    static AssetScope scope;
    static const std::unique_ptr<MediaServer> media = start_media_server(scope);
    static const AppContext context = build_context(state->rooms_url, media ? media->host() : "");

    // Window class and application id match the installed .desktop file, so desktops pair
    // the window with its entry and icon.
    g_set_prgname(std::string(context.identifier).c_str());
    if (!gtk_init_check()) {
        const char* display = std::getenv("DISPLAY");
        stop(std::string(kStopBuild) + ": não foi possível abrir o display " +
             (display ? display : "(variável DISPLAY não definida)"));
    }

    // One of each for the life of the process; the loop's callbacks reach them directly.
    static GtkShell shell(context, scope);
    static Router router(state, shell, scope);
    shell.set_dispatch([](Call call, Completion done) { router.invoke(std::move(call), std::move(done)); });

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The first turn of the loop: window "main", then the deep links, then second starts.
    struct FirstTurn {
        std::shared_ptr<AppState> state;
        std::vector<std::string> args;
        InstanceListener* listener;
        const StartHooks* hooks;
        GMainLoop* loop;
    };
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) {
            auto* turn = static_cast<FirstTurn*>(data);
            GMainLoop* loop = turn->loop;
            shell.open_main([loop] { g_main_loop_quit(loop); });
            setup_deep_links(*turn->state, turn->args);
            if (turn->listener) {
                turn->listener->start([state = turn->state](InstanceMessage message) {
                    on_second_instance(*state, shell, message.args);
                });
            }
            if (turn->hooks->on_main_open) {
                turn->hooks->on_main_open(shell, shell.main_view(), [] {
                    gtk_window_destroy(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(shell.main_view()))));
                });
            }
            return G_SOURCE_REMOVE;
        },
        new FirstTurn{state, args, listener.get(), &hooks, loop},
        [](gpointer data) { delete static_cast<FirstTurn*>(data); });
    g_main_loop_run(loop);
    end(0);
}

}  // namespace ruvo::gtk
