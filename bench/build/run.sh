#!/usr/bin/env bash
# Cold build benchmark: builds everything from clean in a fresh folder, without ccache, the way
# scripts/test configures the native build, and prints the CPU it took (user and system, every
# compiler and tool) and the wall time it would take on idle cores, replayed from ninja's log.
# It prints figures and never fails on them.
#
#   bench/build/run.sh [build-dir]        (default: a new temporary folder, removed afterwards)
#   environment: JOBS (3: the build's -j) CORES (8: the idle cores the replay schedules on)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
JOBS=${JOBS:-3} CORES=${CORES:-8}
build=${1:-}
if [ -z "$build" ]; then
  build=$(mktemp -d)
  trap 'rm -rf "$build"' EXIT
fi

mkdir -p "$build"
CCACHE_DISABLE=1 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log"
load_before=$(cut -d' ' -f1 /proc/loadavg)
CCACHE_DISABLE=1 /usr/bin/time -f '%e %U %S' -o "$build/time.txt" cmake --build "$build" -j "$JOBS" >"$build/build.log" || { tail -20 "$build/build.log"; exit 1; }
read -r wall user sys <"$build/time.txt"
echo "built with -j$JOBS in ${wall} s wall, $(echo "$user + $sys" | bc) s CPU (user $user, system $sys)" \
     "(load $load_before before, $(cut -d' ' -f1 /proc/loadavg) after)"
python3 "$root/bench/build/replay.py" "$build" "$CORES"
