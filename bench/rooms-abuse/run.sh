#!/usr/bin/env bash
# Hostile-load benchmark, on loopback only: each attack runs against a fresh ruvo-rooms for
# SECONDS (10) while an ordinary user asks for a ticket every 20 ms. Prints, per attack, the
# server's peak RSS, its CPU, and the ordinary user's p50/p99 latency. Never fails on figures.
#
#   bench/rooms-abuse/run.sh [build-dir] [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
# The client side holds one descriptor per connection.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
cmake --build "$build" --target ruvo-rooms rooms-abuse >/dev/null
"$build/bench/rooms-abuse/rooms-abuse" "$build/rooms-server/ruvo-rooms" "$seconds"
