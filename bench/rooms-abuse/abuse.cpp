// Runs each attack against a fresh ruvo-rooms for a while and prints what the server went
// through meanwhile: its peak resident memory, the CPU it used, and the answers an ordinary user
// got. See README.md.

#include "attacks.h"
#include "rooms_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace ruvo::rooms::test;
using namespace std::chrono_literals;

namespace {

const std::string kAttacker = "dev:mallory:Mallory";

struct Attack {
    const char* name;
    ProcessSettings settings;
    std::function<void(unsigned short port, const std::string& code, std::chrono::seconds duration)> run;
    // What the attack needs first, such as an image to ask for; not counted.
    std::function<void(unsigned short port)> prepare = nullptr;
};

void measure(const std::string& binary, const std::filesystem::path& dir, const Attack& attack,
             std::chrono::seconds duration) {
    ProcessSettings settings = attack.settings;
    const auto db = dir / (std::string(attack.name) + ".db");
    settings.args.insert(settings.args.end(), {"--dev", "--db", db.string()});
    RoomsProcess server(binary, settings);
    const std::string code = new_room(server.port(), "dev:host:Host");
    OrdinaryUser warm(server.port(), code);
    std::this_thread::sleep_for(500ms);
    warm.stop();
    if (attack.prepare) attack.prepare(server.port());

    const std::size_t rss_before = server.rss_kib();
    const double cpu_before = server.cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    OrdinaryUser user(server.port(), code, /*keep_alive=*/attack.settings.max_files.has_value());
    attack.run(server.port(), code, duration);
    const auto latencies = user.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%-28s alive=%s rss_before_kib=%zu peak_rss_kib=%zu cpu_s=%.2f cpu_share=%.2f p50_ms=%.1f p99_ms=%.1f "
        "answered=%zu failed=%d log_lines=%zu\n",
        attack.name, server.running() ? "yes" : "NO", rss_before, server.peak_rss_kib(),
        server.cpu_seconds() - cpu_before, (server.cpu_seconds() - cpu_before) / seconds, percentile(latencies, 50),
        percentile(latencies, 99), latencies.size(), user.failures(), server.output_lines());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: rooms-abuse RUVO_ROOMS_BINARY [SECONDS]\n");
        return 2;
    }
    const std::string binary = argv[1];
    const std::chrono::seconds duration(argc > 2 ? std::atoi(argv[2]) : 10);
    const auto dir = std::filesystem::temp_directory_path() / ("rooms-abuse-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::string image_path;
    const Attack attacks[] = {
        {"idle (baseline)",
         {},
         [](unsigned short, const std::string&, std::chrono::seconds d) { std::this_thread::sleep_for(d); }},
        {"endless chunk extension",
         {},
         [](unsigned short port, const std::string&, std::chrono::seconds d) {
             const auto until = std::chrono::steady_clock::now() + d;
             while (std::chrono::steady_clock::now() < until) endless_chunk_extension(port, kAttacker, 1u << 30, 1s);
         }},
        {"declared uploads x200",
         {},
         [](unsigned short port, const std::string&, std::chrono::seconds d) {
             auto held = declared_uploads(port, kAttacker, 200);
             auto anonymous = declared_uploads(port, "", 200);
             std::this_thread::sleep_for(d);
         }},
        {"silent members, long ids",
         {},
         [](unsigned short port, const std::string& code, std::chrono::seconds d) {
             silent_members(port, kAttacker, code, 60, 16000, 10, d);
         }},
        {"silent members, 64-byte ids",
         {},
         [](unsigned short port, const std::string& code, std::chrono::seconds d) {
             silent_members(port, kAttacker, code, 60, 64, 10, d);
         }},
        {"slow image readers x30",
         {},
         [&](unsigned short port, const std::string&, std::chrono::seconds d) {
             auto held = slow_readers(port, image_path, "", 30);
             std::this_thread::sleep_for(d);
         },
         [&](unsigned short port) { image_path = uploaded_image(port, kAttacker); }},
        {"slow film page readers x60",
         {},
         [](unsigned short port, const std::string&, std::chrono::seconds d) {
             auto held = slow_readers(port, "/v1/film", kAttacker, 60);
             std::this_thread::sleep_for(d);
         },
         [](unsigned short port) { filled_film_page(port, kAttacker); }},
        {"fast film page readers x8",
         {},
         [](unsigned short port, const std::string&, std::chrono::seconds d) {
             fast_readers(port, "/v1/film", kAttacker, 8, d);
         },
         [](unsigned short port) { filled_film_page(port, kAttacker); }},
        {"descriptors exhausted",
         {.max_files = 256},
         [](unsigned short port, const std::string&, std::chrono::seconds d) {
             auto held = idle_connections(port, 1000);
             std::this_thread::sleep_for(d);
         }},
    };
    for (const auto& attack : attacks) measure(binary, dir, attack, duration);
    std::filesystem::remove_all(dir);
    return 0;
}
