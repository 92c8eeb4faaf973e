#pragma once
// The server's settings, from command-line flags or the environment (flags win).

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ruvo::rooms {

struct Config {
    std::string host = "127.0.0.1";
    unsigned short port = 8787;
    std::string db_path = "ruvo-rooms.db";
    bool dev = false;
    bool auth_emulator = false;
    std::string firebase_project;
    std::string firebase_keys_file;
    // The origin users reach the server at ("https://rooms.example.com"), for the addresses it
    // hands out; empty: "http://" and the address it listens on.
    std::string public_url;
};

struct ConfigOutcome {
    std::optional<Config> config;  // none with `error`, or when only help was asked for
    std::string error;
    bool help = false;
};

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

ConfigOutcome parse_config(const std::vector<std::string>& args, const EnvLookup& env);

std::string usage();

}  // namespace ruvo::rooms
