/*
 * Builds a Config from environment variables and command-line arguments, where a flag overrides
 * its variable, then checks that the settings fit together. parse_config reads every variable
 * first, then walks the arguments. The listen address and public URL stay as raw text until the
 * walk ends, so only the value that wins is parsed. The helpers in the unnamed namespace parse or
 * test single values, and usage returns the help text for these flags.
 */
#include "config.h"

#include <charconv>

namespace ruvo::rooms {

namespace {

// Any value other than empty, "0", "false" or "no" turns a switch on, so "1" and "yes" both do;
// the comparison is exact.
bool truthy(const std::string& value) {
    return !value.empty() && value != "0" && value != "false" && value != "no";
}

// "host:port", with the host of an IPv6 address in brackets.
bool parse_listen(const std::string& text, Config& config) {
    // The last colon splits host from port, so "[::1]:8787" gives host "[::1]" and port "8787"; a
    // colon at position 0 means an empty host.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    // Brackets are stripped only as a pair, turning "[::1]" into "::1", which is_loopback
    // recognises.
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    const std::string port_text = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole port text must be digits, so "87x", an empty port and 65536 fail while 0 passes;
    // config is written only after these checks.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
        return false;
    }
    // The server listens on addresses, and "localhost" is loopback here as elsewhere.
    config.host = host == "localhost" ? "127.0.0.1" : host;
    config.port = static_cast<unsigned short>(port);
    return true;
}

// An origin of http or https: scheme, host and an optional port, nothing else; one trailing
// "/" is dropped.
std::optional<std::string> parse_public_url(std::string text) {
    if (text.ends_with('/')) text.pop_back();
    const auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos) return std::nullopt;
    const std::string scheme = text.substr(0, scheme_end);
    const std::string host = text.substr(scheme_end + 3);
    if ((scheme != "http" && scheme != "https") || host.empty()) return std::nullopt;
    // '/', '@', '?' and '#' are not allowed, so any path, user info, query or fragment is refused;
    // the cast keeps isalnum defined for bytes above 127.
    for (const char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
              c == ']')) {
            return std::nullopt;
        }
    }
    return text;
}

// Only these exact strings count; another 127.x.x.x address does not.
bool is_loopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

}  // namespace

// The defaults shown here repeat the initializers of Config in config.h.
std::string usage() {
    return R"(Usage: ruvo-rooms [options]

The ruvo rooms server: the HTTP API under /v1 and one WebSocket per room, on one port.

Options (each may also be given as the environment variable in brackets; a flag wins):
  --listen HOST:PORT        address to listen on [RUVO_ROOMS_LISTEN] (default 127.0.0.1:8787)
  --db FILE                 SQLite database file [RUVO_ROOMS_DB] (default ruvo-rooms.db)
  --dev                     development mode: accept "dev:<uid>:<name>" credentials
                            [RUVO_ROOMS_DEV=1]
  --firebase-project ID     Firebase project whose ID tokens are accepted
                            [RUVO_ROOMS_FIREBASE_PROJECT]
  --firebase-keys FILE      the project's signing certificates, in Google's x509 JSON form
                            {"kid": "-----BEGIN CERTIFICATE-----..."} [RUVO_ROOMS_FIREBASE_KEYS]
  --public-url URL          the address users reach the server at, such as
                            https://rooms.example.com; the image addresses it hands out
                            begin with it [RUVO_ROOMS_PUBLIC_URL]
                            (default http:// and the address listened on)
  --auth-emulator           accept the unsigned tokens of the Firebase Auth emulator
                            (on a loopback address only)
                            [RUVO_ROOMS_AUTH_EMULATOR=1]
  --help                    show this text

Without a Firebase project the server runs in development mode, and then only on a
loopback address unless --dev is given explicitly.
)";
}

// The result holds help with no config, an error with no config, or a config; fail returns a copy
// of outcome with only the error set.
ConfigOutcome parse_config(const std::vector<std::string>& args, const EnvLookup& env) {
    Config config;
    ConfigOutcome outcome;
    const auto fail = [&](std::string error) {
        outcome.error = std::move(error);
        return outcome;
    };

    // A variable that is not set leaves the Config default in place.
    std::optional<std::string> listen = env("RUVO_ROOMS_LISTEN");
    if (auto v = env("RUVO_ROOMS_DB")) config.db_path = *v;
    if (auto v = env("RUVO_ROOMS_DEV")) config.dev = truthy(*v);
    if (auto v = env("RUVO_ROOMS_AUTH_EMULATOR")) config.auth_emulator = truthy(*v);
    if (auto v = env("RUVO_ROOMS_FIREBASE_PROJECT")) config.firebase_project = *v;
    if (auto v = env("RUVO_ROOMS_FIREBASE_KEYS")) config.firebase_keys_file = *v;
    std::optional<std::string> public_url = env("RUVO_ROOMS_PUBLIC_URL");

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as the value by advancing i, so the loop skips it; past the end
        // of args it yields nothing.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string>* target = nullptr;
        // These are empty on each pass, so the assignments below apply only the flag just read.
        std::optional<std::string> db, project, keys;
        if (arg == "--help" || arg == "-h") {
            outcome.help = true;
            return outcome;
        } else if (arg == "--dev") {
            // These flags can only switch on; they override a false environment value but cannot
            // turn off a true one.
            config.dev = true;
            continue;
        } else if (arg == "--auth-emulator") {
            config.auth_emulator = true;
            continue;
        } else if (arg == "--listen") {
            target = &listen;
        } else if (arg == "--db") {
            target = &db;
        } else if (arg == "--firebase-project") {
            target = &project;
        } else if (arg == "--firebase-keys") {
            target = &keys;
        } else if (arg == "--public-url") {
            target = &public_url;
        } else {
            return fail("unknown option " + arg);
        }
        auto v = value();
        // A value-taking flag given as the last argument, such as a trailing "--db", fails here.
        if (!v) return fail(arg + " needs a value");
        *target = *v;
        if (db) config.db_path = *db;
        if (project) config.firebase_project = *project;
        if (keys) config.firebase_keys_file = *keys;
    }

    // The first failing check is returned; listen is parsed first because the loopback tests below
    // read config.host.
    if (listen && !parse_listen(*listen, config)) return fail("bad listen address " + *listen);
    if (config.db_path.empty()) return fail("the database file name is empty");
    if (public_url) {
        const auto origin = parse_public_url(*public_url);
        if (!origin) return fail("bad public address " + *public_url + " (want http:// or https:// and a host)");
        config.public_url = *origin;
    }
    if (config.auth_emulator && config.firebase_project.empty()) {
        return fail("--auth-emulator needs the emulator's project (--firebase-project)");
    }
    if (config.auth_emulator && !is_loopback(config.host)) {
        return fail("--auth-emulator accepts unsigned tokens, so it listens only on loopback, not on " + config.host);
    }
    if (config.firebase_project.empty()) {
        if (!config.dev && !is_loopback(config.host)) {
            return fail(
                "without a Firebase project the server runs in development mode, which "
                "listens only on loopback; give --dev to listen on " +
                config.host);
        }
        config.dev = true;
    } else if (config.firebase_keys_file.empty() && !config.auth_emulator) {
        return fail("a Firebase project needs its signing keys (--firebase-keys)");
    }
    // This is the only place a config is set.
    outcome.config = config;
    return outcome;
}

}  // namespace ruvo::rooms
