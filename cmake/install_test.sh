#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that what the installed files name is there:
# the launcher's program (which also handles ruvo: links) and the rooms service's program and
# settings.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "install_test: $*" >&2
  exit 1
}
value() { sed -n "s/^$1=//p" "$2"; }

desktop=$prefix/share/applications/app.ruvo.desktop.desktop
[ -f "$desktop" ] || fail "no $desktop"
[ "$(value Exec "$desktop")" = "$prefix/bin/ruvo %u" ] || fail "Exec= is '$(value Exec "$desktop")'"
grep -qx 'MimeType=x-scheme-handler/ruvo;' "$desktop" || fail "the launcher does not handle ruvo: links"
[ -x "$prefix/bin/ruvo" ] || fail "no program at $prefix/bin/ruvo"

unit=$prefix/lib/systemd/system/ruvo-rooms.service
[ -f "$unit" ] || fail "no $unit"
[ "$(value ExecStart "$unit")" = "$prefix/bin/ruvo-rooms" ] || fail "ExecStart= is '$(value ExecStart "$unit")'"
[ "$(value EnvironmentFile "$unit")" = "$prefix/etc/ruvo-rooms.env" ] || fail "EnvironmentFile= is '$(value EnvironmentFile "$unit")'"
[ -x "$prefix/bin/ruvo-rooms" ] || fail "no program at $prefix/bin/ruvo-rooms"
settings=$prefix/share/doc/ruvo/ruvo-rooms.env
[ -f "$settings" ] || fail "no $settings"

# Every setting the file names is one the installed server reads.
usage=$("$prefix/bin/ruvo-rooms" --help)
for name in $(sed -n 's/^\(RUVO_[A-Z_]*\)=.*/\1/p' "$settings"); do
  grep -q "\[$name" <<<"$usage" || fail "ruvo-rooms reads no $name"
done
