// ruvo-rooms: configuration, the live rooms, the HTTP side, and a clean end on SIGTERM/SIGINT.

#include "config.h"
#include "database_lock.h"
#include "firebase_keys.h"
#include "io_runner.h"
#include "memory_policy.h"
#include "room/room_hub.h"
#include "server.h"
#include "storage.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using namespace ruvo::rooms;

// Memory left unused beyond this, as after a burst of connections has closed, goes back to the
// system within one period.
constexpr std::chrono::seconds kMemoryCheckPeriod{5};
// 16 MiB (16 << 20 bytes) of growth in unused resident memory before MemoryReturn trims.
constexpr std::size_t kUnusedMemorySlack = 16 << 20;

// Locals are destroyed in reverse order, so the server and rooms go before the storage they refer
// to, and the database lock is released last.
int run(const Config& config) {
    // Set before any worker thread starts, as keep_working_memory requires.
    keep_working_memory();
    ServerOptions options;
    options.address = config.host;
    options.port = config.port;
    options.public_url = config.public_url;
    options.auth.dev = config.dev;
    options.auth.emulator = config.auth_emulator;
    options.auth.project_id = config.firebase_project;
    // Without a key file no keys are loaded here; with one, a file that fails to load ends the run
    // with status 1.
    if (!config.firebase_keys_file.empty()) {
        auto keys = load_x509_key_file(config.firebase_keys_file);
        if (!keys) {
            std::cerr << "ruvo-rooms: " << keys.error() << "\n";
            return 1;
        }
        options.auth.keys = std::move(keys).value();
        options.auth.keys_file = config.firebase_keys_file;
    }

    // The lock is taken before Storage::open and kept, as a const local, until run returns.
    const auto lock = DatabaseLock::take(config.db_path);
    if (!lock) {
        std::cerr << "ruvo-rooms: cannot use " << config.db_path << ": " << lock.error() << "\n";
        return 1;
    }
    auto opened = Storage::open(config.db_path);
    if (!opened) {
        std::cerr << "ruvo-rooms: cannot open " << config.db_path << ": " << opened.error() << "\n";
        return 1;
    }
    const std::unique_ptr<Storage> storage = std::move(opened).value();

    net::io_context ioc;
    MemoryReturn memory_return(ioc, kMemoryCheckPeriod, kUnusedMemorySlack);
    ruvo::room::RoomHub rooms(*storage);
    auto started = Server::start(ioc, *storage, rooms, options);
    if (!started) {
        std::cerr << "ruvo-rooms: " << started.error() << "\n";
        return 1;
    }
    const std::unique_ptr<Server> server = std::move(started).value();

    net::signal_set signals(ioc, SIGINT, SIGTERM);
    // The error code and signal number are ignored: either signal stops the listener first, then
    // the io_context, which makes every run_until_stopped call return.
    signals.async_wait([&](const boost::system::error_code&, int) {
        server->stop();
        ioc.stop();
    });

    // The calling thread runs the context too, so threads - 1 workers are started. For example, 8
    // usable cores give 7 workers plus this thread, and one core gives one worker, since there are
    // never fewer than two threads.
    const unsigned threads = std::max(2u, usable_cores());
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([&ioc] { run_until_stopped(ioc); });
    std::cerr << "ruvo-rooms: listening on " << config.host << ":" << server->port()
              << (config.dev ? " (development mode)" : "") << std::endl;
    run_until_stopped(ioc);
    // Joined before server and storage are destroyed, so no handler is still running when they go.
    for (auto& worker : workers) worker.join();
    std::cerr << "ruvo-rooms: stopped" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto outcome = parse_config(args, [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    });
    if (outcome.help) {
        std::cout << usage();
        return 0;
    }
    // Exit status 2 for a bad command line, 1 for a failure while starting, 0 for help or a clean
    // stop.
    if (!outcome.config) {
        std::cerr << "ruvo-rooms: " << outcome.error << "\nTry ruvo-rooms --help.\n";
        return 2;
    }
    return run(*outcome.config);
}
