#!/usr/bin/env bash
# Rooms benchmark, on loopback only: ruvo-rooms against a plain Node `ws` server doing the same
# fan-out. 1000 rooms of 8 members; every room sends seek intents and each member times the
# "state" it gets back. Prints, for each server, the state-delivery latency (p50/p99) at a fixed
# rate, the messages per second with one intent in flight per room, the server's RSS and CPU
# per message, then the throughput ratio and the RSS with 10 000 idle connections.
# It prints figures and never fails on them.
#
#   bench/rooms/run.sh [build-dir]
#   environment: ROOMS (1000) MEMBERS (8) RATE (2 intents per room per second) DURATION (10 s)
#                IDLE (10000 connections) THREADS (4 load threads)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ROOMS=${ROOMS:-1000} MEMBERS=${MEMBERS:-8} RATE=${RATE:-2} DURATION=${DURATION:-10}
IDLE=${IDLE:-10000} THREADS=${THREADS:-4}

# Each side holds one descriptor per connection.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
cmake --build "$build" --target ruvo-rooms rooms-load >/dev/null

tmp=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# start LOG COMMAND...: runs a server that prints "listening on HOST:PORT"; sets server_pid and port.
start() {
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do
    port=$(grep -o 'listening on [0-9.]*:[0-9]*' "$log" | sed 's/.*://' || true)
    if [ -n "$port" ]; then return 0; fi
    sleep 0.05
  done
  echo "the server did not start:"; cat "$log"; exit 1
}
stop() { kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=; }

load=("$build/bench/rooms/rooms-load" --threads "$THREADS" --members "$MEMBERS")
run=(--rooms "$ROOMS" --rate "$RATE" --seconds "$DURATION")
rooms_server=("$build/rooms-server/ruvo-rooms" --dev --listen 127.0.0.1:0)
baseline=(node "$root/bench/rooms/baseline.mjs")

echo "== ruvo-rooms: $ROOMS rooms x $MEMBERS members"
start "$tmp/rooms.log" "${rooms_server[@]}" --db "$tmp/load.db"
"${load[@]}" "${run[@]}" --port "$port" --pid "$server_pid" | tee "$tmp/ruvo.txt"
stop

echo "== Node ws baseline: $ROOMS rooms x $MEMBERS members"
start "$tmp/node.log" "${baseline[@]}"
"${load[@]}" "${run[@]}" --baseline --port "$port" --pid "$server_pid" | tee "$tmp/node.txt"
stop

figure() { grep "^$2 " "$1" | grep -o "$3=[0-9.]*" | cut -d= -f2; }
ours=$(figure "$tmp/ruvo.txt" closed_loop messages_per_s)
theirs=$(figure "$tmp/node.txt" closed_loop messages_per_s)
p99=$(figure "$tmp/ruvo.txt" open_loop p99_ms)
echo "== summary"
awk -v o="$ours" -v t="$theirs" -v p="$p99" 'BEGIN {
  printf "throughput ruvo-rooms %.0f msg/s, baseline %.0f msg/s: ratio %.2f (goal >= 3: %s)\n", o, t, o / t, (o / t >= 3 ? "met" : "not met")
  printf "state delivery p99 at the fixed rate: %.3f ms (goal <= 5 ms: %s)\n", p, (p <= 5 ? "met" : "not met")
}'

echo "== ruvo-rooms holding $IDLE idle connections"
start "$tmp/rooms-idle.log" "${rooms_server[@]}" --db "$tmp/idle.db"
"${load[@]}" --idle --rooms $((IDLE / MEMBERS)) --port "$port" --pid "$server_pid"
stop
echo "== Node ws baseline holding $IDLE idle connections"
start "$tmp/node-idle.log" "${baseline[@]}"
"${load[@]}" --idle --baseline --rooms $((IDLE / MEMBERS)) --port "$port" --pid "$server_pid"
stop
