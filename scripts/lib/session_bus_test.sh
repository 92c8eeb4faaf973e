#!/usr/bin/env bash
# The session bus that scripts/run and scripts/watch-together give the program where the desktop
# has none: it ends with the program, whether the program ends or is killed, and so does the
# keyring daemon that the credential store wakes on it.
#   session_bus_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
pids=()
# Whatever a failing case left running is ended here, so that the test leaves nothing behind.
trap 'kill -9 "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

# As on a machine whose desktop session has no bus.
unset DBUS_SESSION_BUS_ADDRESS
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
mkdir -p -m 700 "$XDG_RUNTIME_DIR" "$HOME"
source scripts/lib/build.sh
[ "${#on_session_bus[@]}" -gt 0 ] || { echo "session_bus_test: no bus of its own without a desktop bus" >&2; exit 1; }

fail() {
  echo "session_bus_test: $*" >&2
  exit 1
}
# Running and not yet ended: a zombie has ended, even when nothing reaps it.
alive() { [ -n "$(ps -o stat= -p "$1" 2>/dev/null | grep -v Z)" ]; }
# The process that owns a name on the command's bus, written to the list of its processes.
owner="dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
org.freedesktop.DBus.GetConnectionUnixProcessID string:"
wake="dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
org.freedesktop.DBus.StartServiceByName string:org.freedesktop.secrets uint32:0 >/dev/null"

# Each case: what the command does on its bus, how it ends (exits by itself, or kill -9 of the
# process that was started) and how many processes it started by then, itself included.
cases=(
  "ends|exit 0|exits|2"
  "killed|exec sleep 600|killed|2"
  "keyring woken, killed|$wake; ${owner}org.freedesktop.secrets >>$work/pids; exec sleep 600|killed|3"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name command ending count <<<"$case"
  : >"$work/pids"
  "${on_session_bus[@]}" bash -c "echo \$\$ >>$work/pids; ${owner}org.freedesktop.DBus >>$work/pids; $command" &
  started=$!
  pids+=("$started")
  [ "$ending" = exits ] && { wait "$started" || true; }
  for _ in $(seq 300); do
    [ "$(wc -l <"$work/pids")" -ge "$count" ] && break
    sleep 0.1
  done
  mapfile -t started_pids < <(awk '{print $NF}' "$work/pids")
  pids+=("${started_pids[@]}")
  [ "${#started_pids[@]}" -eq "$count" ] || fail "$name: the command did not reach its bus: ${started_pids[*]}"
  if [ "$ending" = killed ]; then
    kill -9 "$started"
    wait "$started" 2>/dev/null || true
  fi
  # What the command started goes with it; a daemon on its way out gets a moment.
  for pid in "${started_pids[@]}"; do
    for _ in $(seq 50); do
      alive "$pid" || break
      sleep 0.1
    done
    ! alive "$pid" || fail "$name: $(ps -o comm= -p "$pid") ($pid) still runs after the command ended"
  done
done
echo "session_bus_test: every bus ended with its command"
