# Sourced by the scripts in scripts/, from the repository's folder: how they configure and build
# the native tree in `build`, with ccache when it is installed.

launcher=()
if command -v ccache >/dev/null; then
  # Precompiled headers are cacheable only with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

configure_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
}

# What a script that starts the programs needs, quick when nothing changed since its last start:
# the packages only when what decides them is newer than the last installation, cmake's
# configuration only for a new build folder (the build runs it again itself when a CMakeLists
# file changed), and only the given targets.
build_for_run() {
  local stamp=build/.install-deps.done
  if [ ! -f "$stamp" ] ||
    [ -n "$(find scripts/install-deps web/package-lock.json tests/identity-emulator/package-lock.json -newer "$stamp")" ]; then
    ./scripts/install-deps
    mkdir -p build
    touch "$stamp"
  fi
  [ -f build/build.ninja ] || configure_build
  # On the standard error: what the program prints on its standard output stays its own.
  cmake --build build --target "$@" >&2
}

# What runs a program as a desktop session does, before its command: nothing on the session bus
# there is, or else a bus of its own that ends with the program, even when the program is
# killed. Left to itself, GLib would launch a bus for the display that outlives the program,
# with the keyring daemon that the credential store wakes on it.
on_session_bus=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
  on_session_bus=(scripts/lib/on-own-bus)
fi
