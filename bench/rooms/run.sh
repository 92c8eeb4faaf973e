#!/usr/bin/env bash
# Rooms benchmark, on loopback only: ruvo-rooms against a plain Node `ws` server doing the same
# fan-out and against the floor (rooms-floor: one send per member frame and nothing else), all
# held to the same cores. 1000 rooms of 8 members; every room sends seek intents
# and each member times the "state" it gets back. Prints, for each server, the CPU time per
# delivered "state" (the headline: it compares the servers' work whatever else runs on the
# machine), the state-delivery latency (p50/p99) at a fixed rate, the messages per second with
# one intent in flight per room, the load generator's own CPU, the RSS, then the ratios and the
# RSS with 10 000 idle connections. The three take turns for ROUNDS rounds and the summary gives
# each figure's median. It prints figures and never fails on them.
#
#   bench/rooms/run.sh [build-dir]
#   environment: ROOMS (1000) MEMBERS (8) RATE (2 intents per room per second) DURATION (10 s)
#                IDLE (10000 connections) SERVER_CPUS (6,7) LOAD_CPUS (2-5) THREADS (4 load threads)
#                ROUNDS (3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ROOMS=${ROOMS:-1000} MEMBERS=${MEMBERS:-8} RATE=${RATE:-2} DURATION=${DURATION:-10}
IDLE=${IDLE:-10000} SERVER_CPUS=${SERVER_CPUS:-6,7} LOAD_CPUS=${LOAD_CPUS:-2-5} THREADS=${THREADS:-4}
ROUNDS=${ROUNDS:-3}

# Each side holds one descriptor per connection.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
cmake --build "$build" --target ruvo-rooms rooms-load rooms-floor >/dev/null

tmp=$(mktemp -d)
pids=() ports=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The baseline and the floor run one single-threaded process per server core, rooms shared out
# by number.
server_cpu_list() {
  local IFS=, part
  for part in $SERVER_CPUS; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
mapfile -t server_cpus < <(server_cpu_list)

# start LOG CPUS COMMAND...: runs a server pinned to CPUS that prints "listening on HOST:PORT";
# adds its pid and port.
start() {
  local log=$1 cpus=$2; shift 2
  : >"$log"  # there before the server writes, so that the first look finds it
  taskset -c "$cpus" "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    local port
    port=$(grep -o 'listening on [0-9.]*:[0-9]*' "$log" | sed 's/.*://' || true)
    if [ -n "$port" ]; then ports+=("$port"); return 0; fi
    sleep 0.05
  done
  echo "the server did not start:"; cat "$log"; exit 1
}
stop() {
  for pid in "${pids[@]}"; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
  pids=() ports=()
}
joined() { local IFS=,; echo "$*"; }
load() { taskset -c "$LOAD_CPUS" "$build/bench/rooms/rooms-load" --threads "$THREADS" --members "$MEMBERS" \
  --port "$(joined "${ports[@]}")" --pid "$(joined "${pids[@]}")" "$@"; }
start_ours() { start "$1" "$SERVER_CPUS" "$build/rooms-server/ruvo-rooms" --dev --listen 127.0.0.1:0 --db "$2"; }
start_per_core() {
  local log=$1 i; shift
  for i in "${!server_cpus[@]}"; do start "$log.$i" "${server_cpus[$i]}" "$@"; done
}
start_baseline() { start_per_core "$1" node "$root/bench/rooms/baseline.mjs"; }
start_floor() { start_per_core "$1" "$build/bench/rooms/rooms-floor"; }
run=(--rooms "$ROOMS" --rate "$RATE" --seconds "$DURATION")

echo "== machine: $(nproc) cores; servers on CPUs $SERVER_CPUS, load generator ($THREADS threads) on CPUs $LOAD_CPUS"
echo "   load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# The servers take turns, round after round, so that each sees the machine's load of the same
# minutes; the summary takes each figure's median over the rounds.
for round in $(seq "$ROUNDS"); do
  echo "== round $round of $ROUNDS: ruvo-rooms, $ROOMS rooms x $MEMBERS members (load average $(cut -d' ' -f1 /proc/loadavg))"
  start_ours "$tmp/rooms.log" "$tmp/load.$round.db"
  load "${run[@]}" | tee "$tmp/ruvo.$round.txt"
  stop

  echo "== round $round of $ROUNDS: Node ws baseline (${#server_cpus[@]} processes) (load average $(cut -d' ' -f1 /proc/loadavg))"
  start_baseline "$tmp/node.log"
  load "${run[@]}" --by-path | tee "$tmp/node.$round.txt"
  stop

  echo "== round $round of $ROUNDS: floor (${#server_cpus[@]} processes) (load average $(cut -d' ' -f1 /proc/loadavg))"
  start_floor "$tmp/floor.log"
  load "${run[@]}" --by-path | tee "$tmp/floor.$round.txt"
  stop
done
echo "   load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

# figures SERVER PHASE KEY: the figure of every round, one a line, in the order of the rounds.
figures() {
  local round
  for round in $(seq "$ROUNDS"); do
    grep "^$2 " "$tmp/$1.$round.txt" | grep -o " $3=[0-9.]*" | cut -d= -f2
  done
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
figure() { figures "$@" | median; }
joined_figures() { figures "$@" | paste -sd' '; }

echo "== summary: medians of $ROUNDS rounds (load average $(cut -d' ' -f1-3 /proc/loadavg))"
awk -v ocpu="$(figure ruvo closed_loop server_cpu_us_per_message)" \
    -v tcpu="$(figure node closed_loop server_cpu_us_per_message)" \
    -v fcpu="$(figure floor closed_loop server_cpu_us_per_message)" \
    -v oocpu="$(figure ruvo open_loop server_cpu_us_per_message)" \
    -v tocpu="$(figure node open_loop server_cpu_us_per_message)" \
    -v focpu="$(figure floor open_loop server_cpu_us_per_message)" \
    -v okern="$(figure ruvo open_loop server_kernel_us_per_message)" \
    -v tkern="$(figure node open_loop server_kernel_us_per_message)" \
    -v fkern="$(figure floor open_loop server_kernel_us_per_message)" \
    -v rounds_o="$(joined_figures ruvo open_loop server_cpu_us_per_message)" \
    -v rounds_t="$(joined_figures node open_loop server_cpu_us_per_message)" \
    -v rounds_f="$(joined_figures floor open_loop server_cpu_us_per_message)" \
    -v rates="$(joined_figures ruvo open_loop messages_per_s) $(joined_figures node open_loop messages_per_s) $(joined_figures floor open_loop messages_per_s)" \
    -v orate="$(figure ruvo open_loop messages_per_s)" \
    -v trate="$(figure node open_loop messages_per_s)" \
    -v frate="$(figure floor open_loop messages_per_s)" \
    -v target="$(awk -v r="$ROOMS" -v m="$MEMBERS" -v q="$RATE" 'BEGIN { print r * m * q }')" \
    -v o="$(figure ruvo closed_loop messages_per_s)" \
    -v t="$(figure node closed_loop messages_per_s)" \
    -v f="$(figure floor closed_loop messages_per_s)" \
    -v p="$(figure ruvo open_loop p99_ms)" \
    -v tp="$(figure node open_loop p99_ms)" \
    -v fp="$(figure floor open_loop p99_ms)" 'BEGIN {
  printf "states delivered a second at the fixed rate (%d set): ruvo-rooms %.0f, baseline %.0f, floor %.0f\n", target, orate, trate, frate
  n = split(rates, rate, " ")
  for (i = 1; i <= n; ++i) if (rate[i] < target * 0.97 || rate[i] > target * 1.03) off = 1
  if (off) printf "  NOT the set rate for every server in every round (more than 3%% off): the CPU figures at the fixed rate do not compare\n"
  printf "CPU per delivered state at the fixed rate: ruvo-rooms %.2f us (%.2f in the kernel), baseline %.2f us (%.2f), floor %.2f us (%.2f)\n", oocpu, okern, tocpu, tkern, focpu, fkern
  printf "  ruvo-rooms / floor %.2f (goal <= 1.3: %s), ruvo-rooms / baseline %.2f (goal <= 0.6: %s), floor / baseline %.2f\n", oocpu / focpu, (oocpu / focpu <= 1.3 ? "met" : "not met"), oocpu / tocpu, (oocpu / tocpu <= 0.6 ? "met" : "not met"), focpu / tocpu
  split(rounds_o, ro, " "); split(rounds_t, rt, " "); n = split(rounds_f, rf, " ")
  for (i = 1; i <= n; ++i)
    printf "  round %d: ruvo-rooms %.2f us, baseline %.2f us, floor %.2f us: ruvo-rooms / floor %.2f, ruvo-rooms / baseline %.2f\n", i, ro[i], rt[i], rf[i], ro[i] / rf[i], ro[i] / rt[i]
  printf "CPU per delivered state, one intent in flight per room: ruvo-rooms %.2f us, baseline %.2f us, floor %.2f us: ruvo-rooms / floor %.2f, ruvo-rooms / baseline %.2f\n", ocpu, tcpu, fcpu, ocpu / fcpu, ocpu / tcpu
  printf "throughput on the same cores, one intent in flight per room: ruvo-rooms %.0f msg/s, baseline %.0f msg/s, floor %.0f msg/s\n", o, t, f
  printf "state delivery p99 at the fixed rate: ruvo-rooms %.3f ms, baseline %.3f ms, floor %.3f ms\n", p, tp, fp
  exit off
}' || { echo "the load generator did not keep the set rate for every server: run again on a quieter machine"; exit 1; }

echo "== ruvo-rooms holding $IDLE idle connections"
start_ours "$tmp/rooms-idle.log" "$tmp/idle.db"
load --idle --rooms $((IDLE / MEMBERS))
stop
echo "== Node ws baseline holding $IDLE idle connections"
start_baseline "$tmp/node-idle.log"
load --idle --by-path --rooms $((IDLE / MEMBERS))
stop
