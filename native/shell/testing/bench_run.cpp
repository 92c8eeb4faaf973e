/*
 * Shared benchmark helpers: a nearest-rank percentile taken over a sorted copy of the figures, and
 * a rerun under dbus-run-session when no session bus address is set.
 */
#include "shell/testing/bench_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ruvo::testing {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Rounds the fractional rank: with 5 values and p = 0.9, 0.9 * 4 + 0.5 = 4.1 gives index 4.
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

bool on_session_bus(int argc, char** argv, const char* name) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
    std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    // On success this replaces the process, so the lines below run only after a failed exec.
    execvp("dbus-run-session", args.data());
    std::perror((std::string(name) + ": dbus-run-session").c_str());
    return false;
}

}  // namespace ruvo::testing
