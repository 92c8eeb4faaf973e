#!/usr/bin/env bash
# Social benchmark, on loopback only: the film page and the feed of a user with 5 000 diary
# entries and 200 friends, from the real ruvo-rooms over keep-alive HTTP, beside a minimal peer
# server running the same statements on the same database. Prints latency
# percentiles and never fails on figures.
#
#   bench/social/run.sh [build-dir] [requests]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
requests=${2:-2000}
cmake --build "$build" --target ruvo-rooms social-load social-peer >/dev/null
"$build/bench/social/social-load" "$build/rooms-server/ruvo-rooms" "$build/bench/social/social-peer" "$requests"
