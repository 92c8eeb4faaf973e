#pragma once

// What the desktop benchmarks share: their figures' percentiles, and the session bus they run on.

#include <vector>

namespace ruvo::testing {

// The value at fraction `p` (0 to 1) of the sorted values, the nearest rank; 0 for none.
double percentile(std::vector<double> values, double p);

// A desktop has a session bus; without one every start of the program would launch a bus and
// leave it running. Without one, runs this benchmark again under `dbus-run-session` and returns
// only if that could not start (false); with one, returns true at once.
bool on_session_bus(int argc, char** argv, const char* name);

}  // namespace ruvo::testing
