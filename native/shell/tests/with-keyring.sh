#!/bin/sh
# Runs a command inside a session bus of its own with a real gnome-keyring, unlocked, whose
# keyrings live in a fresh folder; both end with the command.
#   with-keyring.sh COMMAND [ARGS...]
set -eu
if [ -z "${RUVO_KEYRING_SESSION:-}" ]; then
  exec env RUVO_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
daemon=""
# Clean-up never decides the outcome: the daemon may still be writing into $home as it ends.
trap 'if [ -n "$daemon" ]; then kill "$daemon" 2>/dev/null || true; fi; rm -rf "$home" 2>/dev/null || true' EXIT
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# In the foreground, as a child of this script: a daemon that forks off on its own outlives a
# script that is killed, with the bus it was started on.
printf 'ci' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
daemon=$!

bus() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "$@"
}
# The daemon answers on the bus a moment after it started.
i=0
until bus org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  i=$((i + 1))
  if [ "$i" -ge 100 ]; then echo "with-keyring: the keyring never came up" >&2; exit 1; fi
  sleep 0.1
done
status=0
"$@" || status=$?
exit "$status"
